// The way out: each step once, in the order added, also when a step ends
// up running the rest itself (a hold whose display goes away).
#include <gtest/gtest.h>

#include <string>

#include "platform/host/machine/way_out.h"

namespace {

struct Log {
    vpc::WayOut* out = nullptr;
    std::string steps;
    bool reenter = false;
};

void First(void* context, int code) { static_cast<Log*>(context)->steps += "1:" + std::to_string(code) + " "; }
void Second(void* context, int code) {
    Log& log = *static_cast<Log*>(context);
    log.steps += "2 ";
    // As the display lost in the hold: the rest of the way out from here.
    if (log.reenter) log.out->Run(code);
}
void Third(void* context, int) { static_cast<Log*>(context)->steps += "3 "; }

TEST(WayOutTest, StepsRunOnceInTheOrderAdded) {
    struct Case {
        bool reenter;
        const char* expected;
    };
    for (const Case& c : {Case{false, "1:7 2 3 "}, Case{true, "1:7 2 3 "}}) {
        vpc::WayOut out;
        Log log{&out, "", c.reenter};
        out.Add(First, &log);
        out.Add(Second, &log);
        out.Add(Third, &log);
        out.Run(7);
        out.Run(7);  // a second end finds nothing left to do
        EXPECT_EQ(log.steps, c.expected) << "reenter " << c.reenter;
    }
}

}  // namespace
