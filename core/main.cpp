// tarvix: the measuring program.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    CLI::App app{"tarvix - laser line scanner measuring system for conveyors"};
    bool headless = false;
    app.add_flag("--headless", headless, "Run without windows (servers, tests)");
    CLI11_PARSE(app, argc, argv);
    if (!headless) {
        std::fprintf(stderr, "tarvix: the window is not part of this build yet; use --headless\n");
        return 2;
    }
    std::fprintf(stderr, "tarvix: the headless program is not part of this build yet\n");
    return 2;
}
