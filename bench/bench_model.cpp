// Model scale: building a generated model, its memory and path look-ups.
#include "alloc_count.h"
#include "model_gen.h"
#include "table.h"

#include <velic.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstdio>
#include <sstream>

namespace bench {
namespace {

// Full names of every object below sys, and how many of them are parameters.
void collect(d_object* parent, std::vector<std::string>& names, int& params) {
    char buf[512];
    for (d_object* o = d_first_child(parent); o; o = d_next_child(o)) {
        d_object_name(o, buf, sizeof buf, nullptr);
        names.emplace_back(buf);
        if (d_object_type(o) == D_PARAM) ++params;
        // Depth first, so every descendant of sys is listed, not just its direct children.
        collect(o, names, params);
    }
}

// Only the build is timed; creating and deleting the system fall outside. A failed build is
// reported, but its time is still returned.
double build_seconds(const std::string& xml) {
    d_system* sys = d_system_new();
    auto start = clock::now();
    int rc = d_build_model_from_str(sys, xml.c_str());
    double t = seconds_since(start);
    d_system_delete(sys);
    if (rc != 0) std::fprintf(stderr, "  model build failed: %d\n", rc);
    return t;
}

// The property tree is destroyed inside the timed block, so its teardown counts towards the
// baseline.
double ptree_seconds(const std::string& xml) {
    auto start = clock::now();
    {
        boost::property_tree::ptree doc;
        std::istringstream in(xml);
        boost::property_tree::read_xml(in, doc);
        keep(doc.size());
    }
    return seconds_since(start);
}

// Nanoseconds per d_find_object over every object of a model.
double lookup_ns(const std::string& xml, int reps, double min_seconds, int& params_out) {
    d_system* sys = d_system_new();
    d_build_model_from_str(sys, xml.c_str());
    std::vector<std::string> names;
    int params = 0;
    // The system pointer is cast to d_object* so that it serves as the root for both the walk and
    // d_find_object.
    collect(reinterpret_cast<d_object*>(sys), names, params);
    params_out = params;
    auto all = [&] {
        std::size_t found = 0;
        for (auto& n : names)
            found += d_find_object(reinterpret_cast<d_object*>(sys), n.c_str()) != nullptr;
        return found;
    };
    // One untimed pass checks that every collected name resolves; it also warms the lookups.
    if (all() != names.size()) std::fprintf(stderr, "  some objects were not found by their full name\n");
    std::vector<double> samples;
    for (int r = 0; r < reps; ++r)
        samples.push_back(seconds_per_round(min_seconds, all) * 1e9 / double(names.size()));
    d_system_delete(sys);
    return median(samples);
}

} // namespace

void run_model(context& ctx) {
    std::fprintf(stderr, "model scale ...\n");
    const int big = 10000, small = 1000;
    std::string xml = scale_model_xml(big);
    std::string xml_small = scale_model_xml(small);
    const int reps = ctx.reps(5);

    // The first build is discarded, so allocator and cache warm-up fall on no sample.
    build_seconds(xml); // warm-up
    std::vector<double> build, tree;
    // Build and ptree read alternate in every repetition, so drift in machine load lands on both
    // sides.
    for (int r = 0; r < reps; ++r) {
        build.push_back(build_seconds(xml));
        tree.push_back(ptree_seconds(xml));
    }
    ctx.add({"5 build model, 10k params (vs ptree read)", median(build) * 1e3, median(tree) * 1e3, "ms", goal::at_most,
             3.0});

    d_system* sys = d_system_new();
    // The window opens after d_system_new and closes before d_system_delete, so retained is what
    // the build alone leaves held.
    alloc_start();
    d_build_model_from_str(sys, xml.c_str());
    alloc_window model_mem = alloc_stop();
    d_system_delete(sys);
    // The tree is freed inside ptree_seconds, so only its peak is comparable; its retained figure
    // is not used.
    alloc_start();
    ptree_seconds(xml);
    alloc_window tree_mem = alloc_stop();
    ctx.add({"5 peak heap per param in build (vs ptree)", double(model_mem.peak) / big, double(tree_mem.peak) / big,
             "B", goal::report});
    ctx.add({"5 model heap per param after build", double(model_mem.retained) / big, 0, "B", goal::report});

    int params_big = 0, params_small = 0;
    double t = ctx.quick ? 0.1 : 0.2;
    double ns_big = lookup_ns(xml, reps, t, params_big);
    double ns_small = lookup_ns(xml_small, reps, t, params_small);
    // Only a warning; the rows are still added with the intended counts as divisors.
    if (params_big != big || params_small != small)
        std::fprintf(stderr, "  generated models have %d and %d parameters\n", params_big, params_small);
    // The 10k-object figure is set against the 1k one, so the row shows how lookup cost grows with
    // model size.
    ctx.add({"5 d_find_object per lookup, 10k (vs 1k)", ns_big, ns_small, "ns", goal::at_most, 1.5});
}

} // namespace bench
