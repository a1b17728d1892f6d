/*
 * Keeps started product requests in a process-wide pending list until a test answers them, and
 * formats prices through ICU's C number-format API. Answering removes the request from the list at
 * once and posts the delegate call to the main run loop. The posted block holds the request, so it
 * survives until delivery. Each formatter call opens and closes its own ICU formatter, and nothing
 * is cached between calls.
 */
#include "host/store/Products.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>

#include "host/base/RunLoop.h"

namespace host::store {
namespace {

std::vector<std::shared_ptr<ProductsRequest>>& pending() {
    // Holds strong references, so a started request stays alive until it is answered or reset,
    // even if its caller drops it.
    static auto* requests = new std::vector<std::shared_ptr<ProductsRequest>>;
    return *requests;
}

// An ICU currency formatter of `locale`; null when ICU refuses.
UNumberFormat* openFormatter(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(UNUM_CURRENCY, nullptr, 0, locale.c_str(), nullptr, &status);
    if (U_FAILURE(status)) {
        // ICU may hand back a formatter even when it reports failure, so it is closed here before
        // returning null.
        if (format) unum_close(format);
        return nullptr;
    }
    return format;
}

std::string toUtf8(const UChar* text, int32_t length) {
    // One UTF-16 unit becomes at most three UTF-8 bytes, plus room for a terminator: five units
    // reserve 16 bytes.
    std::string out(static_cast<size_t>(length) * 3 + 1, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text, length, &status);
    if (U_FAILURE(status)) return "";
    out.resize(static_cast<size_t>(written));
    return out;
}

} // namespace

std::shared_ptr<ProductsRequest> ProductsRequest::create(std::set<std::string> productIdentifiers) {
    // Uses plain new because the constructor is private; ownership by a shared_ptr is what makes
    // shared_from_this valid in start and the answers.
    return std::shared_ptr<ProductsRequest>(new ProductsRequest(std::move(productIdentifiers)));
}

void ProductsRequest::start() { pending().push_back(shared_from_this()); }

std::vector<std::shared_ptr<ProductsRequest>> ProductsRequest::pendingRequestsForTesting() { return pending(); }

void ProductsRequest::finish() {
    auto& requests = pending();
    // Removes every copy, so a request started twice leaves the list entirely. Answering one never
    // started removes nothing and still delivers.
    requests.erase(std::remove(requests.begin(), requests.end(), shared_from_this()), requests.end());
}

void ProductsRequest::respondForTesting(ProductsResponse response) {
    finish();
    host::base::dispatchAsyncMain([self = shared_from_this(), response = std::move(response)] {
        if (auto delegate = self->m_delegate.lock()) delegate->productsRequestDidReceiveResponse(*self, response);
    });
}

void ProductsRequest::failForTesting(StoreError error) {
    finish();
    host::base::dispatchAsyncMain([self = shared_from_this(), error = std::move(error)] {
        if (auto delegate = self->m_delegate.lock()) delegate->requestDidFailWithError(*self, error);
    });
}

void ProductsRequest::resetForTesting() { pending().clear(); }

std::string CurrencyFormatter::stringFromNumber(const std::string& decimalText) const {
    UNumberFormat* format = openFormatter(m_locale);
    if (!format) return "";
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    // Text that is not a decimal number makes ICU fail and yields empty. Rounding follows the
    // currency: "120" in ja_JP gets no fraction digits and "1234.5" in en_US gets two.
    const int32_t length = unum_formatDecimal(format, decimalText.c_str(), static_cast<int32_t>(decimalText.size()),
                                              buffer, 128, nullptr, &status);
    // Closed before the status is checked, so both outcomes release it.
    unum_close(format);
    if (U_FAILURE(status) || length > 128) return "";
    return toUtf8(buffer, length);
}

std::string CurrencyFormatter::currencyCode() const {
    UNumberFormat* format = openFormatter(m_locale);
    if (!format) return "";
    UChar buffer[16];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unum_getTextAttribute(format, UNUM_CURRENCY_CODE, buffer, 16, &status);
    unum_close(format);
    if (U_FAILURE(status) || length > 16) return "";
    return toUtf8(buffer, length);
}

} // namespace host::store
