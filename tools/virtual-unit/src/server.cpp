/*
 * Implements the shared pieces declared beside Context: the fault plan for each reply, the garbage
 * bytes, the line splitter and the session counts. Sessions are kept as weak pointers, so each
 * count or drop locks them and skips those expired or closed.
 */
#include "server.h"

#include "command_session.h"
#include "monitor_session.h"

namespace vu {

Faults::Plan Faults::take_plan(std::string_view telegram) {
    Plan p;
    // A swallowed telegram uses up only silent_next; the other one-shot settings wait for the next
    // telegram that is answered.
    if (silent || silent_next || (!silent_on.empty() && telegram.find(silent_on) != std::string_view::npos)) {
        silent_next = false;
        p.swallow = true;
        return p;
    }
    // The standing delay and the one-shot delay add up: delay_ms 100 with late_next_ms 50 gives
    // 150 for this reply, then 100 again.
    p.delay_ms = delay_ms + late_next_ms;
    p.no_prompt = no_prompt_next;
    p.split = split_next;
    p.garbage = garbage_always || garbage_next;
    late_next_ms = 0;
    no_prompt_next = split_next = garbage_next = false;
    return p;
}

std::string garbage_bytes() {
    // Fixed bytes so that a test sees the same garbage every time.
    static const unsigned char bytes[] = {0x00, 0xFF, 0x1B, '[',  '?',  0x7F, 0x80, 0xC3,
                                          0x28, '#',  '%',  0x01, 0x07, 0xFE, '(',  '"'};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void LineSplitter::feed(const char* data, size_t n, std::deque<Line>& out) {
    for (size_t i = 0; i < n; ++i) {
        char c = data[i];
        // Each LF ends a line; a line being discarded yields nothing, and the next line starts
        // fresh.
        if (c == '\n') {
            if (!discarding_) out.push_back({std::move(partial_), false});
            partial_.clear();
            discarding_ = false;
        } else if (c == '\r' || discarding_) {
            continue;
        } else if (partial_.size() >= kMaxLine) {
            out.push_back({"", true});
            partial_.clear();
            discarding_ = true;
        } else {
            partial_ += c;
        }
    }
}

std::string Context::greeting() const {
    return "Virtual unit " + identity.serial_number + " (" + identity.type + " " + identity.model_name + ", firmware " +
           identity.firmware + ") ready";
}

int Context::count_command(bool serial) const {
    int n = 0;
    for (const auto& w : command_sessions)
        if (auto s = w.lock(); s && !s->closed() && s->serial() == serial) ++n;
    return n;
}

int Context::drop_command() {
    int n = 0;
    for (const auto& w : command_sessions)
        if (auto s = w.lock(); s && !s->closed() && !s->serial()) {
            s->close();
            ++n;
        }
    return n;
}

int Context::count_monitor() const {
    int n = 0;
    for (const auto& w : monitor_sessions)
        if (auto s = w.lock(); s && !s->closed()) ++n;
    return n;
}

int Context::drop_monitor() {
    int n = 0;
    for (const auto& w : monitor_sessions)
        if (auto s = w.lock(); s && !s->closed()) {
            s->close();
            ++n;
        }
    return n;
}

} // namespace vu
