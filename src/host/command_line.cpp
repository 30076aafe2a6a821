#include "host/command_line.h"

#include <algorithm>
#include <sstream>

namespace host {
namespace {

bool TakesValue(const CLI::Option& option) { return option.get_expected_min() > 0; }

std::string Names(const CLI::Option& option) {
    std::string names;
    for (const std::string& name : option.get_lnames()) names += (names.empty() ? "--" : ", --") + name;
    for (const std::string& name : option.get_snames()) names += (names.empty() ? "-" : ", -") + name;
    return names;
}

}  // namespace

void PrepareApp(CLI::App& app) {
    app.set_help_flag();
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* AddValue(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                      std::function<bool(const std::string&)> take) {
    return app
        .add_option_function<std::string>(
            name,
            [name, take = std::move(take)](const std::string& value) {
                if (!take(value)) throw CLI::ValidationError("bad value for " + name + ": '" + value + "'");
            },
            help)
        ->type_name(valueName);
}

std::string ParseArguments(CLI::App& app, const std::vector<std::string>& arguments) {
    // CLI11 takes its arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        return e.what();
    }
    return {};
}

std::string OptionLines(const CLI::App& app) {
    constexpr std::size_t kColumn = 24;
    std::string out;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_lnames().empty() && option->get_snames().empty()) continue;  // a positional
        std::string head = "  " + Names(*option);
        if (TakesValue(*option)) head += " " + option->get_type_name();
        head += head.size() + 2 <= kColumn ? std::string(kColumn - head.size(), ' ') : "  ";
        std::istringstream lines(option->get_description());
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
            out += (first ? head : std::string(kColumn, ' ')) + line + "\n";
            first = false;
        }
        if (first) out += head + "\n";
    }
    return out;
}

std::string OptionSummary(const CLI::App& app, std::size_t start, std::size_t indent) {
    constexpr std::size_t kWidth = 100;
    std::string out;
    std::size_t column = start;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_lnames().empty() || option->get_lnames().front() == "help") continue;
        std::string one = "--" + option->get_lnames().front();
        if (TakesValue(*option)) one += " " + option->get_type_name();
        if (!option->get_required()) one = "[" + one + "]";
        if (option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll) one += "...";
        if (column + 1 + one.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else {
            out += " ";
            ++column;
        }
        out += one;
        column += one.size();
    }
    return out;
}

}  // namespace host
