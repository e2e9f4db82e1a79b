// The help every command prints: an option's value as a plain word (N for a
// whole number, X for a number, TEXT), its default in words at the end of its
// description, and none of the parser's own notation (types, validators,
// "{false}" on flags).
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <string>

namespace reformer::host {

class PlainHelp : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (opt->get_items_expected_max() == 0) return {};  // a flag
    const std::string type = opt->get_type_name();
    const std::string word = type.rfind("INT", 0) == 0 || type.find("[INT") != std::string::npos ? "N"
                             : type.find("FLOAT") != std::string::npos                            ? "X"
                                                                                                  : "TEXT";
    const int each = std::max(1, opt->get_type_size_max());
    std::string out;
    for (int k = 0; k < std::min(each, 4); ++k) out += " " + word;
    if (opt->get_expected_max() > 1) out += " ...";
    if (opt->get_required()) out += " (required)";
    return out;
  }

  // A flag defined as "--no-x{false}" reads as --no-x.
  std::string make_option_name(const CLI::Option* opt, bool positional) const override {
    std::string name = CLI::Formatter::make_option_name(opt, positional);
    for (std::size_t open = name.find('{'); open != std::string::npos; open = name.find('{', open)) {
      const std::size_t close = name.find('}', open);
      if (close == std::string::npos) break;
      name.erase(open, close - open + 1);
    }
    return name;
  }

  std::string make_option_desc(const CLI::Option* opt) const override {
    std::string description = opt->get_description();
    std::string given = opt->get_default_str();
    if (opt->get_items_expected_max() == 0 || opt->get_required() || given.empty() || given == "[]" ||
        description.find("default") != std::string::npos)
      return description;
    if (given.front() == '[' && given.back() == ']') given = given.substr(1, given.size() - 2);
    std::replace(given.begin(), given.end(), ',', ' ');
    return description + " (default: " + given + ")";
  }
};

// Every option of `app` and of the commands added to it afterwards shows its
// default, in plain help.
inline void usePlainHelp(CLI::App& app) {
  app.formatter(std::make_shared<PlainHelp>());
  app.option_defaults()->always_capture_default();
}

}  // namespace reformer::host
