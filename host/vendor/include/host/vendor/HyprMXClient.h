#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/vendor/AdNetworkScript.h"

// The offer network's client package: one shared manager and one offer inventory per process. On
// Linux it is a stand-in (see AdNetworkScript.h): it records its calls, answers inventory checks
// as scripted (a filled script: an offer is available) and shows one offer at a time, which closes
// when the test says (unscripted: completed, after UNSCRIPTED_CLOSE_DELAY_MILLIS). Completions run
// on the main run loop, never inside the asking call. Main thread only.
namespace host::vendor::hyprmx {

class Manager {
public:
    static Manager& shared();

    // Starts the package for a distributor and property, with the user id offers are credited to.
    void initialize(const std::string& distributorId, const std::string& propertyId, const std::string& userId);
    // Asks whether an offer is available.
    void checkInventory(std::function<void(bool available)> completion);
    // Shows an offer; `completion` says, once it closes, whether it was completed.
    void displayOffer(std::function<void(bool completed)> completion);
};

// One call the package received.
struct RecordedCall {
    // "initialize", "check", "display" or "close"
    std::string what;
    std::string distributorId; // initialisations
    std::string propertyId;    // initialisations
    std::string userId;        // initialisations
    bool completed = false;    // closes
};

// Test controls. The answer of the next inventory check, in the order scripted.
void scriptNextInventoryForTesting(const AdLoadScript& script);
// Answers the oldest held check; false when none is held.
bool releaseHeldInventoryForTesting();
// The offer on screen closes; false when none is shown.
bool closeOfferForTesting(bool completed);
std::vector<RecordedCall> callsForTesting();
// Forgets scripts, held checks, calls and the offer on screen.
void resetForTesting();

} // namespace host::vendor::hyprmx
