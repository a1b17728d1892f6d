# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<function> -P EmbedScript.cmake
#
# Writes a C++ source whose function kcs::ads::<NAME>() returns the text of INPUT, byte for byte.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT}; do not edit.\n#include <string>\n\nnamespace kcs::ads {\n\n"
     "const std::string& ${NAME}() {\n    static const char BYTES[] = {\n    ${bytes}\n    };\n"
     "    static const auto* text = new std::string(BYTES, sizeof BYTES);\n    return *text;\n}\n\n"
     "} // namespace kcs::ads\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
