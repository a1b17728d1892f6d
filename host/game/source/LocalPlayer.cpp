/*
 * Implements the single local player as a mutex-guarded record of sign-in state, the kept handler,
 * scripted load answers and a log of calls. Each load logs its call and copies the scripted answer
 * under the lock, then hands a closure to answer, which by the current mode runs it at once, keeps
 * it for answerPendingForTesting, or starts a thread for it. Completions and the handler run with
 * the lock released, so they may call back into the player without deadlocking. resetForTesting
 * joins outstanding threads before clearing the state.
 */
#include "host/game/LocalPlayer.h"

namespace host::game {

LocalPlayer& LocalPlayer::localPlayer() {
    // Allocated once and never freed, so the same player is returned for the life of the process.
    static auto* player = new LocalPlayer;
    return *player;
}

bool LocalPlayer::isAuthenticated() const {
    std::lock_guard lock(m_mutex);
    return m_authenticated;
}

std::string LocalPlayer::playerID() const {
    std::lock_guard lock(m_mutex);
    return m_playerID;
}

std::string LocalPlayer::alias() const {
    std::lock_guard lock(m_mutex);
    return m_alias;
}

void LocalPlayer::setAuthenticateHandler(AuthenticateHandler handler) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("setAuthenticateHandler");
    m_handler = std::move(handler);
}

void LocalPlayer::loadFriends(FriendsCompletion completion) {
    std::vector<std::string> ids;
    std::optional<Error> error;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("loadFriends");
        // Copied now, so scripting new answers afterwards does not change this load's answer, even
        // in LATER or OTHER_THREAD mode.
        ids = m_friendIds;
        error = m_friendsError;
    }
    // Without a completion the call is still logged but nothing is answered.
    if (!completion) return;
    answer([completion = std::move(completion), ids = std::move(ids), error] {
        // A scripted error wins: the completion gets an empty list with it, even when ids were
        // scripted.
        if (error) completion({}, error);
        else completion(ids, std::nullopt);
    });
}

void LocalPlayer::loadPlayersForIdentifiers(const std::vector<std::string>& ids, PlayersCompletion completion) {
    auto& self = localPlayer();
    std::vector<Player> players;
    std::optional<Error> error;
    {
        std::lock_guard lock(self.m_mutex);
        std::string call = "loadPlayers:";
        // Joins ids with commas and no leading comma: ids a, b give loadPlayers:a,b, and no ids
        // give loadPlayers: alone.
        for (size_t i = 0; i < ids.size(); ++i) call += (i ? "," : "") + ids[i];
        self.m_calls.push_back(call);
        error = self.m_playersError;
        // Only the records asked for, in the order scripted.
        for (const auto& player : self.m_players) {
            // The break keeps a record from being added twice when its id is asked for twice; ids
            // with no scripted record are simply absent.
            for (const auto& id : ids) {
                if (id == player.playerID) {
                    players.push_back(player);
                    break;
                }
            }
        }
    }
    if (!completion) return;
    self.answer([completion = std::move(completion), players = std::move(players), error] {
        if (error) completion({}, error);
        else completion(players, std::nullopt);
    });
}

void LocalPlayer::answer(std::function<void()> call) {
    std::unique_lock lock(m_mutex);
    switch (m_mode) {
    case AnswerMode::AT_ONCE:
        // Unlocks before calling, since the completion may call a locked method such as
        // loadFriends.
        lock.unlock();
        call();
        return;
    case AnswerMode::LATER:
        m_pending.push_back(std::move(call));
        return;
    case AnswerMode::OTHER_THREAD:
        // The thread may start while the lock is still held; a call that needs the lock waits
        // until this returns.
        m_threads.emplace_back(std::move(call));
        return;
    }
}

void LocalPlayer::signInForTesting(const std::string& playerID, const std::string& alias) {
    std::lock_guard lock(m_mutex);
    m_authenticated = true;
    m_playerID = playerID;
    m_alias = alias;
}

void LocalPlayer::signOutForTesting() {
    std::lock_guard lock(m_mutex);
    m_authenticated = false;
    m_playerID.clear();
    m_alias.clear();
}

void LocalPlayer::callAuthenticateHandlerForTesting(const std::shared_ptr<host::ui::ViewController>& viewController,
                                                    const std::optional<Error>& error) {
    AuthenticateHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock and called outside it, so the handler may set a new handler or use
        // the player.
        handler = m_handler;
    }
    if (handler) handler(viewController, error);
}

void LocalPlayer::scriptFriendsForTesting(std::vector<std::string> ids, std::optional<Error> error) {
    std::lock_guard lock(m_mutex);
    m_friendIds = std::move(ids);
    m_friendsError = std::move(error);
}

void LocalPlayer::scriptPlayersForTesting(std::vector<Player> players, std::optional<Error> error) {
    std::lock_guard lock(m_mutex);
    m_players = std::move(players);
    m_playersError = std::move(error);
}

void LocalPlayer::setAnswerModeForTesting(AnswerMode mode) {
    std::lock_guard lock(m_mutex);
    m_mode = mode;
}

void LocalPlayer::answerPendingForTesting() {
    // An answer may start further loads, so drain until nothing is left.
    for (;;) {
        std::vector<std::function<void()>> pending;
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            // Taking both lists out under the lock lets the calls and joins run unlocked, where
            // answers may add work for the next round.
            pending.swap(m_pending);
            threads.swap(m_threads);
        }
        if (pending.empty() && threads.empty()) return;
        for (auto& call : pending) call();
        // Joined outside the lock, since a thread whose completion locks the mutex could otherwise
        // never finish.
        for (auto& thread : threads) thread.join();
    }
}

std::vector<std::string> LocalPlayer::callsForTesting() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void LocalPlayer::resetForTesting() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    // Joined before relocking for the same reason; held-back LATER answers are then dropped
    // without running.
    for (auto& thread : threads) thread.join();
    std::lock_guard lock(m_mutex);
    m_authenticated = false;
    m_playerID.clear();
    m_alias.clear();
    m_handler = nullptr;
    m_friendIds.clear();
    m_friendsError.reset();
    m_players.clear();
    m_playersError.reset();
    m_mode = AnswerMode::AT_ONCE;
    m_pending.clear();
    m_calls.clear();
}

} // namespace host::game
