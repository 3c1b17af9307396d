#pragma once

#include <CLI/CLI.hpp>

namespace tarnwick::cli {

// One subcommand: it registers itself and its options with the parser when built, and runs
// once the command line has been parsed.
class Command {
public:
    explicit Command(CLI::App* subcommand) : subcommand_(subcommand) {}
    virtual ~Command() = default;

    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // True when the command line named this subcommand.
    bool Selected() const { return subcommand_->parsed(); }

    // The process exit status (see exit_status.h).
    virtual int Run() = 0;

private:
    CLI::App* subcommand_;
};

}  // namespace tarnwick::cli
