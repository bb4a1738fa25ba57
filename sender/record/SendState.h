#pragma once

// What became of one number of a send. The values are stored in the
// journal: never renumber them.
enum class SendState : int {
    Queued = 0,  // not tried yet
    Sending = 1, // handed to the modem library or the gateway: may be on its way
    Sent = 2,
    Failed = 3,
    Unknown = 4, // may have been sent: no confirmation came
    NotSent = 5, // never tried: the run stopped before it
};
