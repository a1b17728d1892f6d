#pragma once

namespace lang::detail {

// Whether the caller runs on the process's main thread, the host's definition of it. Any thread.
bool isMainThread();

} // namespace lang::detail
