// The retrying request of a peer connection's state: the request is sent
// when the state (or a new round) begins, sent again every few ticks of a
// round while no answer comes, a new round begins after a number of ticks,
// and the state gives up after its last round. Time is counted in ticks of
// the connection's loop.
#pragma once

struct SNatRetry {
    int roundTicks;         // a round ends on the tick after this many
    int rounds;             // rounds in all (0: the state only listens)
    int resendEvery = 0;    // within a round, the request again every this many ticks (0: never)
    bool sendFirst = true;  // a round begins by sending the request
};

enum class ENatStep {
    kSend,       // a round begins: send the request (|round| already counts it)
    kListen,     // the tick is counted: look for the answer (then NatResendDue)
    kRoundOver,  // the round ended; the next one begins on the next tick
    kGiveUp,     // the last round ended
};

// One tick of the state's retrying request; |tick| and |round| are the
// state's counters (0 when it is entered).
inline ENatStep NatRetryStep(const SNatRetry& r, int& tick, int& round) {
    if (tick == 0 && r.sendFirst) {
        tick = 1;
        ++round;
        return ENatStep::kSend;
    }
    if (tick > r.roundTicks) {
        if (round < r.rounds) {
            tick = 0;
            return ENatStep::kRoundOver;
        }
        return ENatStep::kGiveUp;
    }
    ++tick;
    return ENatStep::kListen;
}

// After a listening tick that brought no answer: true when the request is due again.
inline bool NatResendDue(const SNatRetry& r, int tick) {
    return r.resendEvery > 0 && tick % r.resendEvery == 0;
}
