// The discovery answer reader, with a fixed sender address, and the reader
// of a discovery target address. No socket is opened: the answer's system
// gets a TCP link object that never connects.
#include "browse.h"
#include "fuzz_support.h"
#include "model.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace velic;

namespace {

void delete_all_systems() {
    while (!systems().empty())
        FUZZ_CHECK(d_system_delete(systems().back().get()) == D_OK);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::log_everything();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    d_system* sys = read_answer(text, "192.0.2.1");
    if (sys) {
        FUZZ_CHECK(find_listed(sys) != nullptr);
        FUZZ_CHECK(systems().size() == 1);
        FUZZ_CHECK(d_object_type(reinterpret_cast<d_object*>(sys)) == D_SYSTEM);
        FUZZ_CHECK(d_first_child(reinterpret_cast<d_object*>(sys)) == nullptr);
        FUZZ_CHECK(std::strlen(d_system_ip_addr(sys)) > 0);
        const char* texts[] = {d_system_serial_number(sys), d_system_firmware_version(sys),
                               d_system_velic_version(sys), d_system_type(sys),
                               d_system_model(sys),         d_system_label(sys)};
        for (const char* t : texts)
            FUZZ_CHECK(t != nullptr);
        int cmd_port = d_system_cmd_port(sys);
        FUZZ_CHECK(cmd_port >= 0 && cmd_port <= 65535);

        // The same unit answering again is merged into the same system.
        FUZZ_CHECK(read_answer(text, "192.0.2.1") == sys);
        FUZZ_CHECK(systems().size() == 1);
        FUZZ_CHECK(d_system_cmd_port(sys) == cmd_port);
    } else {
        FUZZ_CHECK(systems().empty());
    }
    delete_all_systems();

    boost::asio::ip::address address;
    unsigned short port = 0;
    std::string error;
    if (!parse_discovery_target(text, address, port, error)) FUZZ_CHECK(!error.empty());
    return 0;
}
