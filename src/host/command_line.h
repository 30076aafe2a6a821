// The command lines of zifron and zifron-board: CLI11 reads them, and the
// usage text is written from the options declared, so the two cannot drift.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace host {

// An app for a program or a command: no help flag of CLI11's own (the caller
// declares --help, and prints its usage), a repeated option's last value counts.
void PrepareApp(CLI::App& app);

// An option with a value; `take` reads it and says whether it is good (if not:
// "bad value for NAME: 'VALUE'").
CLI::Option* AddValue(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                      std::function<bool(const std::string&)> take);

// Reads `arguments` (the program's name left out) into `app`; gives the
// error, empty when they are good.
std::string ParseArguments(CLI::App& app, const std::vector<std::string>& arguments);

// The options of `app`, one "  --name VALUE   what it does" each; a
// description's further lines are indented under its first.
std::string OptionLines(const CLI::App& app);

// " [--name VALUE]" for each option of `app`, required ones bare, repeated
// ones with "...": for a usage line whose text so far is `start` columns wide,
// wrapped to lines that start `indent` columns in.
std::string OptionSummary(const CLI::App& app, std::size_t start, std::size_t indent);

}  // namespace host
