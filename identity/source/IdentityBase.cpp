/*
 * Keeps the session token behind a recursive mutex and coordinates logins so that threads queued
 * on the lock share the outcome of a login that ended meanwhile. Each caller reads the attempt
 * counter before taking the lock; if the counter moved and the last login failed, it rethrows that
 * failure instead of logging in again. Token getters return the stored value or, through
 * loginIfStillNeeded, run the virtual login when the token needs refresh. refreshAfterRejection
 * answers a rejected request by logging in again only when the rejected token is still the stored
 * one.
 */
#include "identity/IdentityBase.h"

#include <atomic>

#include "IdentityHooks.h"

namespace kcs {
namespace {

// Header lines are the name, a colon, a space and the value.
const std::string ACCESS_TOKEN_HEADER = std::string(core::ACCESS_TOKEN_FIELD) + ": ";
const std::string SEGMENTS_HEADER = "Kavel-Sgs: ";

} // namespace

// Created in the constructor and held by unique_ptr, so m_state is set for the object's whole
// life.
struct IdentityBase::State {
    host::base::RecursiveMutex mutex;
    IdentityToken token;               // guarded by mutex
    std::exception_ptr lastFailure;    // guarded by mutex; the last login's exception, or null
    std::atomic<uint64_t> attempts{0}; // logins ended; written under mutex, read without it
};

IdentityBase::IdentityBase() : m_state(std::make_unique<State>()) {
    // Runs on every construction; installRefreshHooks keeps a static handle, so the hook is added
    // once.
    identity::detail::installRefreshHooks();
}

IdentityBase::~IdentityBase() = default;

host::base::RecursiveMutex& IdentityBase::identityLock() {
    return m_state->mutex;
}

// Both values are read under one lock, so they come from the same token record.
std::vector<std::string> IdentityBase::getAuthHeaders() {
    std::lock_guard lock(m_state->mutex);
    return {ACCESS_TOKEN_HEADER + getAccessToken(), SEGMENTS_HEADER + getSegments()};
}

std::string IdentityBase::getAccountId() {
    return "";
}

std::string IdentityBase::getPublicAccountId() {
    return "";
}

std::string IdentityBase::getAccessToken() {
    return getStoredAccessToken();
}

void IdentityBase::logout() {
    std::lock_guard lock(m_state->mutex);
    m_state->token.clear();
}

bool IdentityBase::hasAccessToken() {
    std::lock_guard lock(m_state->mutex);
    return !m_state->token.getAccessToken().empty();
}

bool IdentityBase::needsRefreshLocked() const {
    return m_state->token.needsRefresh();
}

// Example: a caller reads attempts 5, then waits for the lock while another thread's login fails
// and raises it to 6; the caller rethrows that failure instead of sending another login. A success
// in between clears lastFailure, so the caller goes on to check needsRefresh.
void IdentityBase::rethrowFailureEndedSince(uint64_t attemptsSeen) {
    // A login ended while this thread waited: its outcome serves this caller too.
    if (m_state->attempts.load() != attemptsSeen && m_state->lastFailure) {
        std::rethrow_exception(m_state->lastFailure);
    }
}

// Records the outcome and bumps attempts while the caller still holds the mutex, so a waiter sees
// both together once it gets the lock. Exceptions are rethrown unchanged.
void IdentityBase::loginAndNoteOutcome() {
    try {
        login();
    } catch (...) {
        m_state->lastFailure = std::current_exception();
        m_state->attempts.fetch_add(1);
        throw;
    }
    m_state->lastFailure = nullptr;
    m_state->attempts.fetch_add(1);
}

void IdentityBase::loginIfStillNeeded(uint64_t attemptsSeen, bool clearAccessToken) {
    rethrowFailureEndedSince(attemptsSeen);
    if (!needsRefreshLocked()) return;
    // The access token is cleared only for getValidAccessToken; getRefreshToken logs in while
    // keeping it.
    if (clearAccessToken) m_state->token.clearAccessToken();
    loginAndNoteOutcome();
}

std::string IdentityBase::getValidAccessToken(bool /*useLevel1Fallback*/) {
    // Read before locking so a login that finishes while this thread waits is noticed.
    const uint64_t attemptsSeen = m_state->attempts.load();
    std::lock_guard lock(m_state->mutex);
    loginIfStillNeeded(attemptsSeen, true);
    return m_state->token.getAccessToken();
}

std::string IdentityBase::getRefreshToken() {
    const uint64_t attemptsSeen = m_state->attempts.load();
    std::lock_guard lock(m_state->mutex);
    loginIfStillNeeded(attemptsSeen, false);
    return m_state->token.getRefreshToken();
}

std::string IdentityBase::getSegments() {
    std::lock_guard lock(m_state->mutex);
    return m_state->token.getSegments();
}

std::string IdentityBase::getStoredAccessToken() {
    std::lock_guard lock(m_state->mutex);
    return m_state->token.getAccessToken();
}

std::string IdentityBase::getStoredRefreshToken() {
    std::lock_guard lock(m_state->mutex);
    return m_state->token.getRefreshToken();
}

void IdentityBase::invalidateAccessToken() {
    std::lock_guard lock(m_state->mutex);
    m_state->token.clearAccessToken();
}

void IdentityBase::setToken(const IdentityToken& token) {
    std::lock_guard lock(m_state->mutex);
    const std::string previousSegments = m_state->token.getSegments();
    m_state->token = token;
    // A token without segments keeps the previous ones; non-empty segments replace them.
    if (!previousSegments.empty() && token.getSegments().empty()) m_state->token.setSegments(previousSegments);
}

void IdentityBase::clearRefreshToken() {
    std::lock_guard lock(m_state->mutex);
    m_state->token.clearRefreshToken();
}

// Example: a request carried token A while the store already holds B, so the resend uses B and no
// login runs. If the store still holds A or is empty, A is dropped and login runs; a failed login
// throws out of here.
core::SessionRefresh IdentityBase::refreshAfterRejection(const std::vector<std::string>& rejectedLines) {
    const uint64_t attemptsSeen = m_state->attempts.load();
    std::lock_guard lock(m_state->mutex);
    rethrowFailureEndedSince(attemptsSeen);
    const std::string stored = m_state->token.getAccessToken();
    const bool rejectedIsStored = core::accessTokenFromLines(rejectedLines) == stored;
    // Another thread already renewed the token this request carried: the resend takes the new one.
    if (!rejectedIsStored && !stored.empty()) return core::SessionRefresh::RESEND;
    m_state->token.clearAccessToken();
    loginAndNoteOutcome();
    return core::SessionRefresh::RESEND;
}

} // namespace kcs
