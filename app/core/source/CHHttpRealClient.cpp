/*
 * Builds the channel service's URLs and sends its POST requests, each carrying an access token
 * that is read off the main thread. Each public request goes from fetchUrl or
 * recommendedVideosFetchUrlForVideoId through post and getAccessTokenWithSuccessHandler to the
 * shared operation manager, and each answer handler checks the JSON's shape before calling
 * success. Callbacks reach the manager only through weak pointers, so a callback that outlives the
 * client ends in failure (post) or sends nothing (analytics). Analytics pixels go out as plain
 * requests and carry the token only when their origin matches the server's.
 */
#include "app/core/CHHttpRealClient.h"

#include "app/core/CHPlume.h"
#include "app/core/CHRequestQueryBuilder.h"

#include "host/base/BindWeak.h"
#include "host/base/Dispatch.h"
#include "host/base/RunLoop.h"
#include "host/base/Url.h"

#include <algorithm>
#include <cctype>

namespace {

// Tests one byte against the unreserved URL characters plus '/'; taking unsigned char keeps
// isalnum defined for bytes above 127.
bool isUnreservedOrSlash(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

// Takes the text by value, so the caller's string is untouched, and lowercases each byte through
// unsigned char (ASCII letters only in the "C" locale).
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

int effectivePort(const host::base::Url& url) {
    if (url.port()) return *url.port();
    return lowered(url.scheme().value_or("")) == "https" ? 443 : 80;
}

} // namespace

CHHttpRealClient::CHHttpRealClient() : m_httpRequestManager(std::make_shared<CHHTTPRequestOperationManager>()) {}

// Gives nullopt when there is no identity wrapper or it has no server URL; otherwise CHANNELS_PATH
// is appended to the server URL as plain text.
std::optional<std::string> CHHttpRealClient::fetchUrl() {
    auto wrapper = CHPlume::sharedInstance().plumeIdentityWrapper();
    auto base = wrapper ? wrapper->serverUrl() : std::nullopt;
    if (!base) return std::nullopt;
    return *base + CHANNELS_PATH;
}

// Accepts only non-empty ids built from unreserved characters and '/', none of whose '/'-separated
// segments is "." or "..". For example "a/b" gives segments "a" and "b" and passes, "a/../b" fails
// on "..", and "a//b" passes because an empty segment is allowed.
bool CHHttpRealClient::isAcceptableVideoId(const std::string& videoId) {
    if (videoId.empty() || !std::all_of(videoId.begin(), videoId.end(), isUnreservedOrSlash)) return false;
    size_t start = 0;
    while (true) {
        const size_t end = videoId.find('/', start);
        // With no further slash the segment runs to the end of the id.
        const std::string segment = videoId.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment == "." || segment == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

std::optional<std::string> CHHttpRealClient::recommendedVideosFetchUrlForVideoId(const std::string& videoId) {
    // The id is checked before the server lookup; a rejected id yields nullopt, which post turns
    // into a failure callback.
    if (!isAcceptableVideoId(videoId)) return std::nullopt;
    auto wrapper = CHPlume::sharedInstance().plumeIdentityWrapper();
    auto base = wrapper ? wrapper->serverUrl() : std::nullopt;
    if (!base) return std::nullopt;
    std::string path = RECOMMENDATIONS_PATH;
    const std::string token = "<VideoIDToken>";
    // Only the first occurrence of the placeholder is replaced by the checked id.
    path.replace(path.find(token), token.size(), videoId);
    return *base + path;
}

// Every request built here is a POST carrying the token header and a text/plain body.
CHHttpRequest CHHttpRealClient::buildRequestWithURL(const std::string& url, const std::string& body,
                                                    const std::string& token) {
    CHHttpRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"X-Access-Token", token}, {"Content-type", "text/plain"}};
    request.body = body;
    return request;
}

void CHHttpRealClient::getAccessTokenWithSuccessHandler(std::function<void(const std::string& token)> success,
                                                        std::function<void()> failure) {
    // The token is read on a global queue and handed back on the main queue, so both handlers
    // always run on the main thread. An empty token, including the case with no wrapper, counts as
    // failure.
    host::base::dispatchAsyncGlobal([success = std::move(success), failure = std::move(failure)] {
        auto wrapper = CHPlume::sharedInstance().plumeIdentityWrapper();
        std::string token = wrapper ? wrapper->accessToken() : std::string();
        host::base::dispatchAsyncMain([token = std::move(token), success, failure] {
            if (token.empty()) {
                if (failure) failure();
            } else if (success) {
                success(token);
            }
        });
    });
}

void CHHttpRealClient::post(const std::optional<std::string>& url, std::string body,
                            std::function<void(const util::JSON& answer)> onAnswer, FailureBlock failure) {
    std::weak_ptr<CHHTTPRequestOperationManager> manager = m_httpRequestManager;
    auto fail = [failure] {
        if (failure) failure(std::nullopt);
    };
    // A missing URL posts failure(nullopt) asynchronously to main, so failure never runs inside
    // the caller's own call.
    if (!url) {
        host::base::dispatchAsyncMain(fail);
        return;
    }
    getAccessTokenWithSuccessHandler(
        [manager, url = *url, body = std::move(body), onAnswer, failure, fail](const std::string& token) {
            // The token arrives asynchronously; if the client and its manager are gone by then,
            // failure runs instead of a request.
            auto strong = manager.lock();
            if (!strong) return fail();
            strong->HTTPRequestOperationWithRequest(buildRequestWithURL(url, body, token), onAnswer,
                                                    [failure](const CHHttpError& error) {
                                                        if (failure) failure(error);
                                                    });
        },
        fail);
}

void CHHttpRealClient::retrieveChannelsWithSuccessHandler(OptionalJSONBlock success, FailureBlock failure) {
    // Success gets the whole answer, and only when it is a JSON object; any other shape is failure
    // with no error.
    post(fetchUrl(), CHRequestQueryBuilder::buildGetAllChannelsRequest(),
         [success, failure](const util::JSON& answer) {
             // The check is cheap; it runs on the main thread where the answer already is.
             if (answer.getType() == util::JSON::Type::Object) {
                 if (success) success(&answer);
             } else if (failure) {
                 failure(std::nullopt);
             }
         },
         failure);
}

void CHHttpRealClient::retrieveChannelWithChannelId(const std::string& channelId, OptionalJSONBlock success,
                                                    FailureBlock failure) {
    post(fetchUrl(), CHRequestQueryBuilder::buildGetIndividualChannelRequestWithChannelId(channelId),
         [success, failure](const util::JSON& answer) {
             // Success only when "data" is an array of exactly one element, passing a pointer to
             // that element; an empty or longer array, or no array at all, is failure.
             const util::JSON* data = answer.findMemberOfType("data", util::JSON::Type::Array);
             if (data && data->getArray().size() == 1) {
                 if (success) success(&data->getArray()[0]);
             } else if (failure) {
                 failure(std::nullopt);
             }
         },
         failure);
}

void CHHttpRealClient::fetchRecommendedVideosForVideoWithId(const std::string& videoId, OptionalJSONBlock success,
                                                            FailureBlock failure) {
    // An id that fails isAcceptableVideoId gives a nullopt URL and so a failure. For an object
    // answer, success gets whatever find returns for "data".
    post(recommendedVideosFetchUrlForVideoId(videoId), CHRequestQueryBuilder::buildGetVideoRecomendationRequest(),
         [success, failure](const util::JSON& answer) {
             if (answer.getType() != util::JSON::Type::Object) {
                 if (failure) failure(std::nullopt);
                 return;
             }
             if (success) success(answer.find("data"));
         },
         failure);
}

// Fire-and-forget with no handlers: it returns silently for an unparsable URL, a missing or empty
// host, a scheme other than http or https, or when analytics are not permitted.
void CHHttpRealClient::sendAnalyticsEventWithUrl(const std::string& url) {
    const auto pixel = host::base::Url::parse(url);
    if (!pixel || !pixel->host() || pixel->host()->empty()) return;
    const std::string scheme = lowered(pixel->scheme().value_or(""));
    if (scheme != "http" && scheme != "https") return;
    auto wrapper = CHPlume::sharedInstance().plumeIdentityWrapper();
    if (!wrapper || !wrapper->analyticsPermitted()) return;
    // The token belongs to the channel service: other hosts get the pixel without it.
    bool sameOrigin = false;
    // sameOrigin stays false when the server URL is missing or does not parse, so the token is
    // withheld.
    if (const auto base = wrapper->serverUrl()) {
        if (const auto server = host::base::Url::parse(*base); server && server->host()) {
            // Scheme and host compare case-insensitively and ports through effectivePort.
            sameOrigin = lowered(server->scheme().value_or("")) == scheme &&
                         lowered(*server->host()) == lowered(*pixel->host()) &&
                         effectivePort(*server) == effectivePort(*pixel);
        }
    }
    std::weak_ptr<CHHTTPRequestOperationManager> manager = m_httpRequestManager;
    // bindWeak hands the lambda a strong manager; the failure handler is null, so a missing token
    // sends nothing.
    getAccessTokenWithSuccessHandler(
        host::base::bindWeak(manager,
                             [url, sameOrigin](std::shared_ptr<CHHTTPRequestOperationManager> strong,
                                               const std::string& token) {
                                 // Only url and, for the same origin, the token header are set;
                                 // the method stays the request's default.
                                 CHHttpRequest request;
                                 request.url = url;
                                 if (sameOrigin) request.headers = {{"X-Access-Token", token}};
                                 strong->HTTPRequestOperationWithRequest(request, nullptr, nullptr);
                             }),
        nullptr);
}
