/*
 * Generates model descriptions as XML text and writes them to temporary files for the benchmarks
 * to load. int_model_xml gives a flat module of numbered integers. scale_model_xml splits a
 * parameter count over a root block and 20 nested subsystem pairs, calling fill_module for each
 * block with one shared sequence number so that every generated parameter name is unique across
 * the model.
 */
#include "model_gen.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace bench {

std::string int_model_xml(int n) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<system name=\"BenchUnit\" version=\"1.0\">\n"
                    "  <description>Many integers</description>\n  <module name=\"Values\">\n"
                    "    <param name=\"count\" type=\"integer\"><description>An integer</description></param>\n";
    char line[128];
    for (int i = 0; i < n; ++i) {
        // %04d gives p0000 to p9999; beyond 9999 the names get wider but stay unique.
        std::snprintf(line, sizeof line, "    <param name=\"p%04d\" type=\"integer\"/>\n", i);
        x += line;
    }
    x += "  </module>\n</system>\n";
    return x;
}

namespace {

// Types are declared per (sub)system, so every block repeats them.
const char* k_types = R"(  <xtypedef name="axis">
    <description>A motion axis</description>
    <param name="pos" type="integer"><description>Position in steps</description></param>
    <param name="speed" type="real" writelevel="service"/>
    <param name="moving" type="boolean" mode="readonly"/>
    <param name="label" type="string"/>
    <cmd name="home"><ret type="integer"/></cmd>
    <cmd name="move"><ret type="integer"/><arg name="target" type="integer"/></cmd>
  </xtypedef>
  <xtypedef name="vec" is_atomic="true">
    <description>A point in space</description>
    <param name="x" type="real"/><param name="y" type="real"/><param name="z" type="real"/>
  </xtypedef>
)";

// Appends `quota` parameter objects to a module, cycling through the kinds.
void fill_module(std::string& out, int quota, int& seq) {
    // simple[n % 6] cycles through these kinds; "vec" is the atomic type declared in k_types.
    static const char* simple[] = {"integer", "real", "boolean", "string", "binary", "vec"};
    out += "  <module name=\"Block\">\n";
    char line[256];
    int made = 0;
    while (made < quota) {
        int n = seq++;
        // An axis counts as five objects and is taken only when five still fit, so made never
        // passes quota and ends exactly at it. With quota 3 and seq 5: n=5 gives v00005 of type
        // vec; n=6 would be an axis but only 2 fit, so it becomes v00006 integer; then v00007
        // real, and the command is reset00008.
        if (n % 7 == 6 && quota - made >= 5) {
            std::snprintf(line, sizeof line,
                          "    <param name=\"a%05d\" type=\"axis\"><description>Axis %d</description></param>\n", n, n);
            made += 5; // the parameter and its four members
        } else if (n % 11 == 10) {
            std::snprintf(line, sizeof line,
                          "    <param name=\"r%05d\" type=\"integer\" mode=\"readonly\" readlevel=\"service\">"
                          "<description>Read-only, limited to 0..%d</description></param>\n",
                          n, n);
            made += 1;
        } else {
            std::snprintf(line, sizeof line, "    <param name=\"v%05d\" type=\"%s\"/>\n", n, simple[n % 6]);
            made += 1;
        }
        out += line;
    }
    // seq is not advanced here, so a later parameter may share this number but not the name, as
    // the prefixes differ.
    std::snprintf(line, sizeof line, "    <cmd name=\"reset%05d\"><ret type=\"integer\"/></cmd>\n", seq);
    out += line;
    out += "  </module>\n";
}

} // namespace

std::string scale_model_xml(int params) {
    const int outer = 20; // subsystems below the root, each with one nested subsystem
    // The root block plus an outer and an inner block per subsystem: 41 blocks.
    const int blocks = 1 + 2 * outer;
    int left = params;
    int blocks_left = blocks;
    int seq = 0;
    // Integer division pushes the remainder to later blocks, and the last one divides by 1 and
    // takes all that is left; 100 parameters give 2 to each of the first 23 blocks and 3 to each
    // of the last 18.
    auto quota = [&] {
        int q = left / blocks_left--;
        left -= q;
        return q;
    };
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<system name=\"Scale\" version=\"1.0\">\n"
                    "  <description>Generated model</description>\n";
    x += k_types;
    fill_module(x, quota(), seq);
    char line[96];
    for (int s = 0; s < outer; ++s) {
        std::snprintf(line, sizeof line, "  <subsystem name=\"sub%02d\">\n", s);
        x += line;
        x += k_types;
        fill_module(x, quota(), seq);
        x += "  <subsystem name=\"inner\">\n";
        x += k_types;
        fill_module(x, quota(), seq); // the last block takes what is left: the total is exact
        x += "  </subsystem>\n  </subsystem>\n";
    }
    x += "</system>\n";
    return x;
}

std::string write_temp_file(const std::string& text, const char* stem) {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "-XXXXXX.xml";
    // The suffix length 4 keeps ".xml" after the six X's, which mkstemps replaces in the string in
    // place while creating the file exclusively.
    int fd = mkstemps(path.data(), 4);
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    std::size_t done = 0;
    // write may store only part of the text, so the loop continues from where it stopped; a failed
    // or zero-byte write closes the descriptor and throws.
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("cannot write a temporary file");
        }
        done += std::size_t(n);
    }
    close(fd);
    // The file stays on disk for the caller.
    return path;
}

} // namespace bench
