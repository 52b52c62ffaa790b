/*
 * Splits the events by what triggers them and sorts the polled and timed queues, because DuePolls
 * and DueTime move a cursor forward and stop at the first event not yet due.
 */
#include "platform/host/machine/key_script.h"

#include <algorithm>

namespace vpc {

KeyScript::KeyScript(const std::vector<KeyEvent>& events) {
    for (const KeyEvent& e : events) {
        switch (e.when) {
            case KeyEvent::When::Start: start_.push_back(e); break;
            case KeyEvent::When::Poll: polled_.push_back(e); break;
            case KeyEvent::When::Milliseconds: timed_.push_back(e); break;
        }
    }
    // Same moment: in the order written.
    auto byTime = [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; };
    std::stable_sort(polled_.begin(), polled_.end(), byTime);
    std::stable_sort(timed_.begin(), timed_.end(), byTime);
}

}  // namespace vpc
