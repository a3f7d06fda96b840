// Process-wide state of the SDK: the event loop, the callbacks, counters
// and the time-outs.
#pragma once

#include "velic.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <string>

namespace velic {

boost::asio::io_context& io();

// Time-outs of the links; tests shorten them, the shipped values never change.
struct timeout_table {
    std::chrono::milliseconds request{30000};  // read, set, connect, polls
    std::chrono::milliseconds command{360000}; // command execution
    std::chrono::milliseconds serial_recovery{1000};
};
timeout_table& timeouts();
std::chrono::milliseconds timeout_for(int request_type); // zero: none

d_req_callback req_callback();
d_output_callback output_callback();
d_comm_callback comm_callback();
int cancel_mode();
// Install a callback (or the cancel mode, 0 to 2; others are ignored) and
// return the one before.
d_req_callback set_req_callback(d_req_callback cb);
d_output_callback set_output_callback(d_output_callback cb);
d_comm_callback set_comm_callback(d_comm_callback cb);
int set_cancel_mode(int mode);

// Drive the loop; each returns the asynchronous completions it delivered.
// The _one forms go on until one completion (or no more work).
int run_loop();
int run_loop_one();
int poll_loop();
int poll_loop_one();
void stop_loop();

// Counts a completed asynchronous request.
void count_completion();

// Communication trace: hands the bytes to the comm callback, if any.
void trace(d_system* sys, int line, int direction, const char* data, std::size_t count);

// Runs one step of the loop for a waiting synchronous call: blocking when
// not nested in another run/poll, else non-blocking. Returns handlers run.
std::size_t run_for_wait(d_req* req, d_object* obj);

} // namespace velic
