#include "commands.h"

#include <velic_record.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

namespace velic_cli {

namespace {

std::string join(const Words& words, std::size_t from = 0) {
    std::string out;
    for (std::size_t n = from; n < words.size(); ++n) out += (n > from ? " " : "") + words[n];
    return out;
}

// A lost connection is told apart from the unit's own error answers.
int status_for(int code) { return code == D_ERR_NOT_CONNECTED ? exit_no_connection : exit_unit_error; }

void report_error(const std::string& what, int code, const std::string& text) {
    std::cerr << "velic: " << what << ": error " << code << ": " << shown(text) << "\n";
}

// The parameters a path stands for: itself, or the members of a compound
// parameter or subsystem, so that "get tec1" shows the whole controller.
void collect_params(d_object* o, std::vector<d_object*>& out) {
    if (d_object_type(o) == D_COMMAND) return;
    if (d_object_type(o) == D_PARAM && d_param_type(o) != D_COMPOUND) {
        out.push_back(o);
        return;
    }
    for (d_object* c = d_first_child(o); c; c = d_next_child(c)) collect_params(c, out);
}

std::vector<d_object*> params_for(Session& s, const Words& paths) {
    if (paths.empty()) throw Failure(exit_usage, "name at least one parameter");
    std::vector<d_object*> out;
    for (const auto& path : paths) {
        d_object* o = s.find(path);
        if (d_object_type(o) == D_COMMAND)
            throw Failure(exit_usage, "'" + path + "' is a command; run it with velic exec");
        std::size_t before = out.size();
        collect_params(o, out);
        if (out.size() == before) throw Failure(exit_usage, "'" + path + "' has no parameters");
    }
    return out;
}

// ,"unit":"mA","description":"Laser current [mA]" as far as the model has them.
std::string json_text(const ObjectText* t) {
    std::string out;
    if (t && !t->unit.empty()) out += ",\"unit\":" + json_string(t->unit);
    if (t && !t->description.empty()) out += ",\"description\":" + json_string(t->description);
    return out;
}

// {"path":"laser:en","type":"bool","value":true} or with "error" instead of "value".
std::string json_entry(Session& s, d_object* p, const Value& v, const std::string& extra = "") {
    std::string out = "{\"path\":" + json_string(path_of(p)) + ",\"type\":" + json_string(kind_name(d_param_type(p)));
    if (v.is_error())
        out += ",\"error\":" + json(v);
    else
        out += ",\"value\":" + json(v);
    if (v.stamp_ms >= 0) out += ",\"time\":" + json_string(utc_time(v.stamp_ms));
    return out + json_text(s.text(p)) + extra + "}";
}

// "1500 mA": the value, and its unit when the model names one. A unit that
// starts with a number is a step ("[0.1 degrees Celsius]"): it keeps the
// model's brackets, so that "250 [0.1 degrees Celsius]" cannot be read as
// 250 degrees.
std::string with_unit(Session& s, d_object* p, const Value& v) {
    const ObjectText* t = s.text(p);
    if (v.is_error() || !t || t->unit.empty()) return human(v);
    bool step = std::isdigit(static_cast<unsigned char>(t->unit.front())) || t->unit.front() == '.';
    return human(v) + (step ? " [" + shown(t->unit) + "]" : " " + shown(t->unit));
}

Value read_param(Session& s, d_object* p) {
    Completion c = s.request(d_get_param_async(p), path_of(p));
    return c.code == 0 ? c.value : Value::error(c.code, c.text);
}

// An atomic value's element kinds are not in the public model; the unit's
// current value shows them. Without it, each word is read as what it looks like.
Value parse_atomic(Session& s, d_object* p, const Words& words) {
    Value current = read_param(s, p);
    Value v;
    v.kind = D_ATOMIC;
    if (current.kind == D_ATOMIC && current.items.size() != words.size())
        throw Failure(exit_usage, "'" + path_of(p) + "' takes " + std::to_string(current.items.size()) +
                                      " values, not " + std::to_string(words.size()));
    for (std::size_t n = 0; n < words.size(); ++n) {
        if (current.kind != D_ATOMIC) {
            v.items.push_back(guess_word(words[n]));
            continue;
        }
        std::string why;
        auto e = parse_word(current.items[n].kind, words[n], why);
        if (!e) throw Failure(exit_usage, "value " + std::to_string(n + 1) + " '" + words[n] + "': " + why);
        v.items.push_back(*e);
    }
    return v;
}

Value parse_param_value(Session& s, d_object* p, const Words& words) {
    std::string path = path_of(p);
    int kind = d_param_type(p);
    if (kind == D_ATOMIC) return parse_atomic(s, p, words);
    if (kind == D_COMPOUND) throw Failure(exit_usage, "'" + path + "' has members; set one of them");
    // Text and bytes may be given as several words.
    if (words.size() != 1 && kind != D_STRING && kind != D_BINARY)
        throw Failure(exit_usage, "'" + path + "' takes one " + kind_name(kind) + " value");
    std::string why;
    auto v = parse_word(kind, join(words), why);
    if (!v) throw Failure(exit_usage, "'" + join(words) + "' for " + path + ": " + why);
    return *v;
}

// The names and kinds of a command's arguments.
struct Arguments {
    std::vector<int> types;
    std::vector<const char*> names;
    explicit Arguments(d_object* cmd) {
        int count = std::max(d_command_args_types(cmd, nullptr, 0), 0);
        types.resize(std::size_t(count));
        names.resize(std::size_t(count));
        d_command_args_types(cmd, types.data(), count);
        d_command_args_names(cmd, names.data(), count);
    }
    std::string human() const {
        std::string out;
        for (std::size_t n = 0; n < types.size(); ++n)
            out += std::string(n ? " " : "") + names[n] + ":" + kind_name(types[n]);
        return out;
    }
};

Value parse_arguments(d_object* cmd, const Words& words) {
    const std::string path = path_of(cmd);
    Arguments declared(cmd);
    const std::vector<int>& types = declared.types;
    Value args;
    args.kind = D_ATOMIC;
    // An atomic argument spreads over several words and its member kinds are
    // not in the public model: then every word is read as what it looks like.
    bool plain = std::all_of(types.begin(), types.end(), [](int t) { return t >= D_VOID && t < D_ATOMIC; });
    if (!plain) {
        for (const auto& w : words) args.items.push_back(guess_word(w));
        return args;
    }
    if (words.size() != types.size())
        throw Failure(exit_usage, "'" + path + "' takes " + std::to_string(types.size()) + " argument" +
                                      (types.size() == 1 ? "" : "s") +
                                      (types.empty() ? "" : " (" + declared.human() + ")") + ", not " +
                                      std::to_string(words.size()));
    for (std::size_t n = 0; n < words.size(); ++n) {
        std::string why;
        auto v = parse_word(types[n], words[n], why);
        if (!v)
            throw Failure(exit_usage, "argument '" + std::string(declared.names[n]) + "' of " + path + ": " + why);
        args.items.push_back(*v);
    }
    return args;
}

std::string read_input(const std::string& file) {
    Unattended reading; // a pipe that never ends: a signal ends the program
    if (file == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Failure(exit_usage, "cannot read the input file '" + file + "'");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Left-aligned in a column of the given width, with at least one space after.
std::string column(const std::string& s, std::size_t width) { return s + std::string(width > s.size() ? width - s.size() : 1, ' '); }

void print_tree(Session& s, d_object* o, int depth, bool as_json, bool paths_only) {
    std::string path = path_of(o);
    int kind = d_object_type(o);
    const ObjectText* text = s.text(o);
    std::string type, access, args_json;
    if (kind == D_PARAM) {
        type = kind_name(d_param_type(o));
        access = std::string("read ") + level_name(d_param_read_level(o)) + ", write " +
                 level_name(d_param_write_level(o));
    } else if (kind == D_COMMAND) {
        Arguments args(o);
        type = kind_name(d_command_return_type(o));
        access = std::string("exec ") + level_name(d_cmd_exec_level(o));
        if (!args.types.empty()) access += ", args " + args.human();
        for (std::size_t n = 0; n < args.types.size(); ++n)
            args_json += std::string(n ? "," : "") + "{\"name\":" + json_string(args.names[n]) +
                         ",\"type\":" + json_string(kind_name(args.types[n])) + "}";
    }
    if (paths_only) {
        std::cout << path << "\n";
    } else if (!as_json) {
        std::string indent(std::size_t(depth) * 2, ' ');
        std::string line = column(indent + path, 34) + column(object_kind_name(kind), 10) + column(type, 10);
        if (text && !text->description.empty())
            line += column(access, 36) + shown(text->description);
        else
            line += access;
        std::cout << line << "\n";
    } else if (kind == D_PARAM) {
        std::cout << "{\"path\":" << json_string(path) << ",\"kind\":\"param\",\"type\":" << json_string(type)
                  << ",\"read\":" << json_string(level_name(d_param_read_level(o)))
                  << ",\"write\":" << json_string(level_name(d_param_write_level(o))) << json_text(text) << "}\n";
    } else if (kind == D_COMMAND) {
        std::cout << "{\"path\":" << json_string(path) << ",\"kind\":\"command\",\"returns\":" << json_string(type)
                  << ",\"exec\":" << json_string(level_name(d_cmd_exec_level(o))) << ",\"args\":[" << args_json << "]"
                  << json_text(text) << "}\n";
    } else {
        std::cout << "{\"path\":" << json_string(path) << ",\"kind\":" << json_string(object_kind_name(kind))
                  << json_text(text) << "}\n";
    }
    for (d_object* c = d_first_child(o); c; c = d_next_child(c))
        print_tree(s, c, depth + 1, as_json, paths_only);
}

} // namespace

int run_tree(Session& s, const Words& paths, bool paths_only) {
    s.load_model();
    bool as_json = s.options().json;
    std::vector<d_object*> roots;
    if (paths.empty())
        for (d_object* c = d_first_child(reinterpret_cast<d_object*>(s.system())); c; c = d_next_child(c))
            roots.push_back(c);
    for (const auto& p : paths) roots.push_back(s.find(p));
    for (d_object* o : roots)
        print_tree(s, o, 0, as_json, paths_only);
    return exit_ok;
}

int run_get(Session& s, const Words& paths) {
    s.load_model();
    std::vector<d_object*> params = params_for(s, paths);
    s.connect();
    int status = exit_ok;
    for (d_object* p : params) {
        std::string path = path_of(p);
        Value v = read_param(s, p);
        if (v.is_error()) {
            report_error(path, v.code, v.s);
            status = std::max(status, status_for(v.code));
        }
        if (s.options().json)
            std::cout << json_entry(s, p, v) << std::endl;
        else if (!v.is_error())
            std::cout << path << " = " << with_unit(s, p, v) << std::endl;
    }
    s.disconnect();
    return status;
}

int run_set(Session& s, const Words& args) {
    s.load_model();
    if (args.size() < 2) throw Failure(exit_usage, "usage: velic set PATH VALUE...");
    d_object* p = s.find(args[0]);
    if (d_object_type(p) != D_PARAM) throw Failure(exit_usage, "'" + args[0] + "' is not a parameter");
    // Catch a value that cannot fit before connecting; atomic ones need the unit.
    if (d_param_type(p) != D_ATOMIC) parse_param_value(s, p, Words(args.begin() + 1, args.end()));
    s.connect();
    Value value = parse_param_value(s, p, Words(args.begin() + 1, args.end()));
    SdkValue sdk_value = to_sdk(value);
    std::string path = path_of(p);
    Completion c = s.request(d_set_param_async(p, sdk_value.get()), path);
    if (c.value.is_error() || c.code < 0) {
        Value e = c.value.is_error() ? c.value : Value::error(c.code, c.text);
        report_error(path, e.code, e.s);
        if (s.options().json) std::cout << json_entry(s, p, e) << std::endl;
        return status_for(e.code);
    }
    std::string extra = ",\"status\":" + std::to_string(c.code);
    if (c.code > 0) {
        // A warning: the unit took another value than the one sent, so show what it has now.
        std::cerr << "velic: " << path << ": the unit answered with status " << c.code
                  << (c.code == 2 ? " (value clipped to a limit)" : "") << "\n";
        Value now = read_param(s, p);
        if (!now.is_error()) {
            extra += ",\"sent\":" + json(value);
            value = now;
        }
    }
    if (s.options().json)
        std::cout << json_entry(s, p, value, extra) << std::endl;
    else
        std::cout << path << " = " << with_unit(s, p, value) << std::endl;
    s.disconnect();
    return exit_ok;
}

int run_exec(Session& s, const Words& args, const std::string& input_file) {
    s.load_model();
    if (args.empty()) throw Failure(exit_usage, "usage: velic exec COMMAND [ARGUMENT...]");
    d_object* cmd = s.find(args[0]);
    if (d_object_type(cmd) != D_COMMAND) throw Failure(exit_usage, "'" + args[0] + "' is not a command");
    Value arguments = parse_arguments(cmd, Words(args.begin() + 1, args.end()));
    std::string input = input_file.empty() ? std::string() : read_input(input_file);
    s.connect();

    SdkValue sdk_args = arguments.items.empty() ? SdkValue() : to_sdk(arguments);
    d_req* req = input_file.empty()
                     ? d_exec_command_async(cmd, sdk_args.get())
                     : d_exec_command_inout_async(cmd, sdk_args.get(), input.data(), unsigned(input.size()));
    bool as_json = s.options().json;
    // Output is data when it goes to a file or a pipe; on a terminal only its
    // lines and tabs pass as they are.
    bool terminal = isatty(STDOUT_FILENO) == 1;
    std::string output;
    bool line_open = false;
    s.on_output(req, [&](const char* data, int count) {
        if (as_json) {
            output.append(data, std::size_t(count));
            return;
        }
        if (terminal)
            std::cout << shown(std::string_view(data, std::size_t(count)), true);
        else
            std::cout.write(data, count);
        std::cout.flush();
        line_open = data[count - 1] != '\n';
    });
    std::string path = path_of(cmd);
    Completion c = s.request(req, path);
    Value result = c.code == 0 ? c.value : (c.value.is_error() ? c.value : Value::error(c.code, c.text));
    if (line_open) std::cout << "\n";
    if (as_json) {
        std::string out = "{\"command\":" + json_string(path) + ",\"type\":" +
                          json_string(kind_name(d_command_return_type(cmd))) + ",\"output\":" + json_string(output);
        out += result.is_error() ? ",\"error\":" + json(result) : ",\"result\":" + json(result);
        std::cout << out << json_text(s.text(cmd)) << "}" << std::endl;
    } else if (!result.is_error() && result.kind != D_VOID && result.kind != D_EMPTY) {
        std::cout << "result: " << human(result) << std::endl;
    }
    if (result.is_error()) {
        report_error(path, result.code, result.s);
        return status_for(result.code);
    }
    s.disconnect();
    return exit_ok;
}

namespace {

using steady = std::chrono::steady_clock;

// A value as a recording holds it: as printed, strings always quoted, and
// whatever may hold a comma or a quote quoted CSV-style.
std::string csv_value(const Value& v) {
    switch (v.kind) {
    case D_BOOL:
    case D_INT:
    case D_REAL: return human(v);
    case D_STRING: return velic_record::csv_string(v.s);
    default: return velic_record::csv_field(human(v));
    }
}

// Where the lines of a watch go: the terminal (text or JSON), or a CSV
// recording on stdout or in daily files. A recording that cannot be written
// ends the watch (exit 5): nothing is lost silently.
class WatchOutput {
public:
    WatchOutput(Session& s, const WatchOptions& w) : s_(s) {
        if (!w.csv) return;
        if (w.output.empty())
            csv_ = std::make_unique<velic_record::CsvRecording>(stdout);
        else
            csv_ = std::make_unique<velic_record::CsvRecording>(w.output);
        check(csv_->open());
    }
    ~WatchOutput() {
        if (csv_) csv_->close();
    }

    // Called from the SDK's callbacks too, so it never throws: a failed write
    // is kept until check_written() (outside the callback) ends the watch.
    void update(d_object* p, Value v) {
        if (v.stamp_ms < 0) v.stamp_ms = now_ms();
        if (csv_) {
            if (csv_->write(v.stamp_ms, path_of(p), csv_value(v))) csv_->flush();
        } else if (s_.options().json)
            std::cout << json_entry(s_, p, v) << std::endl;
        else
            std::cout << local_time(v.stamp_ms) << "  " << path_of(p) << " = " << with_unit(s_, p, v) << std::endl;
    }
    // The link dropped: one "disconnected" line per path of a recording.
    void lost(const std::vector<d_object*>& params) {
        if (!csv_) return;
        long long now = now_ms();
        for (d_object* p : params) check(csv_->write(now, path_of(p), velic_record::k_disconnected));
        check(csv_->flush());
    }
    void finish() {
        if (csv_) check(csv_->close());
    }
    bool failed() const { return csv_ && csv_->failed(); }
    void check_written() { check(!failed()); }

private:
    void check(bool ok) {
        if (!ok) throw Failure(exit_output, csv_->error() + " (the recording stopped)");
    }

    Session& s_;
    std::unique_ptr<velic_record::CsvRecording> csv_;
};

// Reconnect messages carry the time; --json adds an event line on stdout.
void link_event(Session& s, const char* event, const std::string& text, bool monitoring) {
    long long now = now_ms();
    std::cerr << "velic: " << local_time(now) << " " << text << std::endl;
    if (s.options().json)
        std::cout << "{\"event\":" << json_string(event) << ",\"time\":" << json_string(local_time(now))
                  << ",\"link\":" << json_string(s.link_text(monitoring)) << "}" << std::endl;
}

// The end of --duration, as a time left in seconds (infinity without one).
struct Ending {
    explicit Ending(double seconds)
        : at(seconds > 0 ? steady::now() + std::chrono::duration_cast<steady::duration>(
                                               std::chrono::duration<double>(seconds))
                         : steady::time_point::max()) {}
    double left() const {
        if (at == steady::time_point::max()) return std::numeric_limits<double>::infinity();
        return std::max(0.0, std::chrono::duration<double>(at - steady::now()).count());
    }
    bool over() const { return left() <= 0; }
    steady::time_point at;
};

// After a dropped line: waits and connects again until it works; false when
// a signal or the end of --duration ends the watch meanwhile.
bool connect_again(Session& s, bool monitoring, const Ending& ending) {
    link_event(s, "lost", "the connection to " + s.link_text(monitoring) + " was lost; connecting again (Ctrl-C ends)",
               monitoring);
    // What the old connection left (a request given up, a half-open line) goes first.
    s.disconnect();
    for (double delay = 0.5;; delay = std::min(delay * 2, 5.0)) {
        if (ending.over() || !s.pause(std::min(delay, ending.left()))) return false;
        if (ending.over()) return false;
        try {
            s.connect(monitoring);
            link_event(s, "restored", "connected again to " + s.link_text(monitoring), monitoring);
            return true;
        } catch (const Failure& f) {
            if (f.status == exit_interrupted) return false;
            if (f.status != exit_no_connection) throw;
            std::cerr << "velic: " << local_time(now_ms()) << " " << f.what() << "; trying again" << std::endl;
            s.disconnect();
        }
    }
}

Failure lost(Session& s, bool monitoring) {
    return Failure(exit_no_connection,
                   "the connection to " + s.link_text(monitoring) + " was lost (--reconnect keeps watching)");
}

// A pushed watch hears nothing from a unit that froze: every few seconds of
// quiet the unit is asked on the command line, and one that does not answer
// within the time-out counts as lost.
constexpr double k_probe_every = 5;

// The unit pushes updates on the monitoring line; the SDK registers the
// subscriptions again after every connect.
int watch_pushed(Session& s, const std::vector<d_object*>& params, const WatchOptions& w, WatchOutput& out) {
    long seen = 0;
    bool dropped = false;
    Ending ending(w.duration);
    for (d_object* p : params) {
        auto interval = unsigned(std::min(w.interval_ms, 4e9));
        s.track(d_subscribe_param(p, interval, w.threshold), [&, p](d_req*, int code, const char* text) {
            if (code == D_ERR_CANCELED) return; // our own unsubscribe at the end
            if (code == D_ERR_NOT_CONNECTED) {
                dropped = true;
                return;
            }
            out.update(p, code == 0 ? from_sdk(d_get_param_cached(p)) : Value::error(code, text));
            ++seen;
        });
    }
    auto enough = [&] { return (w.count > 0 && seen >= w.count) || ending.over(); };
    for (;;) {
        s.set_deadline(std::min(k_probe_every, ending.left()));
        Session::Stop stop = s.run_until([&] { return dropped || !s.connected() || enough() || out.failed(); });
        s.set_deadline(0);
        out.check_written();
        if (stop == Session::Stop::signal || enough()) break;
        if (stop == Session::Stop::deadline) {
            try {
                Completion c = s.request(d_get_param_async(params.front()), path_of(params.front()));
                if (c.code != D_ERR_NOT_CONNECTED && s.connected()) continue;
            } catch (const Failure& f) {
                if (f.status == exit_interrupted) break;
                if (f.status != exit_no_connection) throw;
            }
        }
        out.lost(params);
        if (!w.reconnect) throw lost(s, true);
        if (!connect_again(s, true, ending)) return exit_ok;
        dropped = false; // failed attempts on the way also told of a closed connection
    }
    for (d_object* p : params) d_unsubscribe_param(p);
    s.disconnect();
    return exit_ok;
}

// Numbers are printed when they moved by the threshold since the last
// printed sample; everything else every time.
bool worth_printing(const std::optional<Value>& last, const Value& v, double threshold) {
    if (threshold <= 0 || !last || last->kind != v.kind) return true;
    if (v.kind == D_INT) return std::fabs(double(v.i - last->i)) >= threshold;
    if (v.kind == D_REAL) return !(std::fabs(v.r - last->r) < threshold);
    return true;
}

// Without a monitoring line the client asks every interval; each answer is a
// sample, and --count counts them.
int watch_polled(Session& s, const std::vector<d_object*>& params, const WatchOptions& w, WatchOutput& out) {
    std::vector<std::optional<Value>> last(params.size());
    long seen = 0;
    Ending ending(w.duration);
    auto interval = std::chrono::duration<double, std::milli>(std::max(w.interval_ms, 50.0));
    auto next = steady::now();
    for (;;) {
        for (std::size_t n = 0; n < params.size(); ++n) {
            Completion c;
            try {
                c = s.request(d_get_param_async(params[n]), path_of(params[n]));
            } catch (const Failure& f) {
                if (f.status == exit_interrupted) {
                    s.disconnect();
                    return exit_ok;
                }
                if (f.status != exit_no_connection) throw;
                c.code = D_ERR_NOT_CONNECTED; // no answer within --timeout: a frozen unit is a lost one
            }
            if (c.code == D_ERR_NOT_CONNECTED) {
                out.lost(params);
                if (!w.reconnect) throw lost(s, false);
                if (!connect_again(s, false, ending)) return exit_ok;
                next = steady::now();
                break; // a new round
            }
            Value v = c.code == 0 ? c.value : Value::error(c.code, c.text);
            if (!worth_printing(last[n], v, w.threshold)) continue;
            last[n] = v;
            out.update(params[n], v);
            out.check_written();
            if (w.count > 0 && ++seen >= w.count) {
                s.disconnect();
                return exit_ok;
            }
        }
        next += std::chrono::duration_cast<steady::duration>(interval);
        auto now = steady::now();
        if (next < now) next = now; // a slow unit: missed samples are not made up
        double wait = std::min(std::chrono::duration<double>(next - now).count(), ending.left());
        if (!s.pause(wait) || ending.over()) {
            s.disconnect();
            return exit_ok;
        }
    }
}

} // namespace

int run_watch(Session& s, const Words& paths, const WatchOptions& w) {
    s.load_model();
    std::vector<d_object*> params = params_for(s, paths);
    bool pushed = s.options().serial.empty() && s.options().mon_port != 0;
    // Opened first: a directory that cannot take the recording costs no connection.
    WatchOutput out(s, w);
    s.connect(pushed);
    int status = pushed ? watch_pushed(s, params, w, out) : watch_polled(s, params, w, out);
    out.finish();
    return status;
}

int run_discover(Session& s, const Words& args, const DiscoverOptions& d) {
    // No address: the local networks; several: asked one after the other,
    // each for the time of --timeout, a unit that answers twice listed once.
    Words addresses = args.empty() ? Words{""} : args;
    std::string where;
    for (const auto& a : addresses) where += (where.empty() ? "" : ", ") + (a.empty() ? "the local networks" : a);
    struct Row {
        std::string serial, model, label, firmware, address, ports, type;
    };
    std::vector<Row> rows;
    std::vector<std::string> keys;
    bool as_json = s.options().json;
    auto enough = [&] { return d.count > 0 && long(rows.size()) >= d.count; };

    for (const std::string& address : addresses) {
        if (enough()) break;
        bool ended = false;
        Completion failure;
        d_req* req = d_browse_async(address.c_str(), 0);
        if (!req) throw Failure(exit_no_connection, "cannot start a discovery");
        s.track(req, [&](d_req* r, int code, const char* text) {
            if (code != 0) {
                ended = true;
                if (code != D_ERR_CANCELED) failure = {code, text, {}};
                return;
            }
            auto* sys = reinterpret_cast<d_system*>(d_request_object(r));
            if (!sys) return;
            Row row{d_system_serial_number(sys),
                    d_system_model(sys),
                    d_system_label(sys),
                    d_system_firmware_version(sys),
                    d_system_ip_addr(sys),
                    std::to_string(d_system_cmd_port(sys)) + "/" + std::to_string(d_system_mon_port(sys)),
                    d_system_type(sys)};
            // A unit that answers twice is listed once.
            std::string key = row.address + ":" + std::to_string(d_system_cmd_port(sys));
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
            keys.push_back(key);
            rows.push_back(row);
            if (as_json)
                std::cout << "{\"serial\":" << json_string(row.serial) << ",\"type\":" << json_string(row.type)
                          << ",\"model\":" << json_string(row.model) << ",\"label\":" << json_string(row.label)
                          << ",\"firmware\":" << json_string(row.firmware)
                          << ",\"protocol\":" << json_string(d_system_velic_version(sys))
                          << ",\"features\":" << d_system_features(sys)
                          << ",\"address\":" << json_string(row.address) << ",\"cmd_port\":" << d_system_cmd_port(sys)
                          << ",\"mon_port\":" << d_system_mon_port(sys) << "}" << std::endl;
        });
        s.set_deadline(d.timeout);
        Session::Stop stop = s.run_until([&] { return ended || enough(); });
        if (!ended) {
            d_request_cancel(req);
            s.set_deadline(1);
            s.run_until([&] { return ended; }, false);
        }
        s.forget(req);
        s.set_deadline(0);
        std::string at = address.empty() ? "the local networks" : address;
        if (failure.code != 0)
            throw Failure(failure.code == D_ERR_ADDRESS ? exit_usage : exit_no_connection,
                          "discovery at " + at + " failed: error " + std::to_string(failure.code) + ": " +
                              shown(failure.text) +
                              (failure.code == D_ERR_ADDRESS ? " (give an IP address, HOST:PORT or [V6]:PORT)" : ""));
        if (stop == Session::Stop::signal) break;
    }
    if (rows.empty()) {
        std::cerr << "velic: no unit answered at " << where << "\n";
        return exit_none_found;
    }
    if (!as_json) {
        std::vector<Row> table{{"SERIAL", "MODEL", "LABEL", "FIRMWARE", "ADDRESS", "PORTS", ""}};
        for (const Row& r : rows)
            table.push_back(
                {shown(r.serial), shown(r.model), shown(r.label), shown(r.firmware), shown(r.address), r.ports, ""});
        std::size_t width[6] = {};
        for (const Row& r : table) {
            const std::string* cells[6] = {&r.serial, &r.model, &r.label, &r.firmware, &r.address, &r.ports};
            for (int n = 0; n < 6; ++n) width[n] = std::max(width[n], cells[n]->size());
        }
        for (const Row& r : table) {
            const std::string* cells[6] = {&r.serial, &r.model, &r.label, &r.firmware, &r.address, &r.ports};
            std::string line;
            for (int n = 0; n < 6; ++n)
                line += *cells[n] + (n < 5 ? std::string(width[n] - cells[n]->size() + 2, ' ') : "");
            std::cout << line << "\n";
        }
    }
    return exit_ok;
}

} // namespace velic_cli
