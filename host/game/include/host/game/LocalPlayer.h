#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace host::ui {
class ViewController;
}

// The game platform's local player: sign-in state, the authenticate handler the platform calls on
// every sign-in change, and loading of friend ids and player records. There is no game network on
// Linux: tests sign the player in and out, call the handler and script what loads answer.
namespace host::game {

// A platform error: its domain and code.
struct Error {
    std::string domain;
    int code = 0;
    friend bool operator==(const Error&, const Error&) = default;
};

// A player record.
struct Player {
    std::string playerID;
    std::string displayName;
    std::string alias;
};

using AuthenticateHandler =
    std::function<void(const std::shared_ptr<host::ui::ViewController>& viewController, const std::optional<Error>& error)>;
using FriendsCompletion = std::function<void(const std::vector<std::string>& ids, const std::optional<Error>& error)>;
using PlayersCompletion = std::function<void(const std::vector<Player>& players, const std::optional<Error>& error)>;

// How a load answers: inside the call, when the test calls `answerPending`, or from a thread of
// its own (joined by `answerPending` or the reset).
enum class AnswerMode { AT_ONCE, LATER, OTHER_THREAD };

// The one local player. Thread-safe; completions and the handler run without the lock held.
class LocalPlayer {
public:
    static LocalPlayer& localPlayer();

    bool isAuthenticated() const;
    std::string playerID() const;
    std::string alias() const;

    // Kept until the next set; the platform calls it on every sign-in change.
    void setAuthenticateHandler(AuthenticateHandler handler);
    void loadFriends(FriendsCompletion completion);
    // The player class's loading of records for `ids`.
    static void loadPlayersForIdentifiers(const std::vector<std::string>& ids, PlayersCompletion completion);

    // Test controls.
    void signInForTesting(const std::string& playerID, const std::string& alias);
    void signOutForTesting();
    // Calls the kept handler (nothing when none is set).
    void callAuthenticateHandlerForTesting(const std::shared_ptr<host::ui::ViewController>& viewController,
                                           const std::optional<Error>& error);
    void scriptFriendsForTesting(std::vector<std::string> ids, std::optional<Error> error = std::nullopt);
    void scriptPlayersForTesting(std::vector<Player> players, std::optional<Error> error = std::nullopt);
    void setAnswerModeForTesting(AnswerMode mode);
    // Runs the answers held back by LATER and waits for the OTHER_THREAD ones.
    void answerPendingForTesting();
    // Every call made, in order: "setAuthenticateHandler", "loadFriends", "loadPlayers:<id>,<id>".
    std::vector<std::string> callsForTesting() const;
    // Signed out, no handler, nothing scripted, answers at once, no calls recorded.
    void resetForTesting();

private:
    LocalPlayer() = default;
    void answer(std::function<void()> call);

    mutable std::mutex m_mutex;
    bool m_authenticated = false;
    std::string m_playerID;
    std::string m_alias;
    AuthenticateHandler m_handler;
    std::vector<std::string> m_friendIds;
    std::optional<Error> m_friendsError;
    std::vector<Player> m_players;
    std::optional<Error> m_playersError;
    AnswerMode m_mode = AnswerMode::AT_ONCE;
    std::vector<std::function<void()>> m_pending;
    std::vector<std::thread> m_threads;
    std::vector<std::string> m_calls;
};

} // namespace host::game
