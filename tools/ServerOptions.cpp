/*
 * Turns the arguments after the program name into ServerOptions and builds the --help text.
 * ParseOptions walks the arguments once, and OptionValue may move its index past a separate value.
 * Up to two positionals fill ADDRESS and then PORT. Once the walk ends, CheckConsistency settles
 * the mode against the --reply texts, except when help was asked for. UsageText lists the modes
 * from the same table that FindMode searches, so help and checking agree.
 */
#include "ServerOptions.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>

#include "ReplyModes.h"

namespace pinwell::server {

namespace {

std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// Only inet_pton's result 1 counts as success; any other result, such as for "10.0.0" or a
// hostname, raises UsageError with the text as given.
in_addr ParseAddress(std::string_view text) {
  // Named by hand rather than resolved: the server never asks a name service.
  const std::string numeric = text == "localhost" ? "127.0.0.1" : std::string(text);
  in_addr address{};
  if (inet_pton(AF_INET, numeric.c_str(), &address) != 1)
    throw UsageError(
        "ADDRESS must be a numeric IPv4 address such as 127.0.0.1 (or localhost), not " +
        Quoted(text));
  return address;
}

std::uint16_t ParsePort(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  // from_chars for an unsigned value takes no sign, so "-1" and "+80" both fail here.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars alone would take a leading part such as "80x"; demand all of it.
  if (text.empty() || error != std::errc() || stop != end || value > 65535)
    throw UsageError("PORT must be a number from 0 to 65535, not " + Quoted(text));
  return static_cast<std::uint16_t>(value);
}

// Accepts both "--name VALUE" and "--name=VALUE"; returns nothing when the
// argument is some other option.
std::optional<std::string_view> OptionValue(std::string_view name,
                                            const std::vector<std::string_view>& arguments,
                                            std::size_t& at) {
  // The index is passed by reference: for "--mode echo" it ends on "echo", and the caller's ++at
  // then skips that value.
  const std::string_view argument = arguments[at];
  if (argument == name) {
    if (at + 1 >= arguments.size()) throw UsageError(std::string(name) + " needs a value");
    return arguments[++at];
  }
  // The '=' must follow the name directly, so "--modes=x" is not taken as "--mode", and "--mode="
  // gives an empty value.
  if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=')
    return argument.substr(name.size() + 1);
  return std::nullopt;
}

std::string ModeNames() {
  std::string names;
  for (const Mode& mode : AllModes()) names += (names.empty() ? "" : ", ") + std::string(mode.name);
  return names;
}

void CheckConsistency(ServerOptions& options, bool modeGiven) {
  // A --reply without --mode chooses fixed, so "--reply A" alone works, while "--mode echo --reply
  // A" is refused below.
  if (!modeGiven && !options.replies.empty()) options.mode = FindMode("fixed");
  const bool wantsReplies = options.mode->name == "fixed";
  if (wantsReplies && options.replies.empty())
    throw UsageError("mode fixed needs at least one --reply TEXT");
  if (!wantsReplies && !options.replies.empty())
    throw UsageError("--reply is only used by mode fixed, not by mode " +
                     std::string(options.mode->name));
}

}  // namespace

ServerOptions ParseOptions(const std::vector<std::string_view>& arguments) {
  ServerOptions options;
  options.mode = &EchoMode();
  bool modeGiven = false;
  std::size_t positionals = 0;

  // The value options are tested before the generic dash test, so a separate value such as
  // "--reply -x" is taken as a reply, while a lone "-" falls through to the positionals.
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    if (argument == "--help" || argument == "-h") {
      options.showHelp = true;
    } else if (argument == "--verbose" || argument == "-v") {
      options.verbose = true;
    } else if (const auto name = OptionValue("--mode", arguments, at)) {
      options.mode = FindMode(*name);
      if (options.mode == nullptr)
        throw UsageError("unknown mode " + Quoted(*name) + "; modes are " + ModeNames());
      modeGiven = true;
    } else if (const auto text = OptionValue("--reply", arguments, at)) {
      // A line end inside would turn one reply into two lines, which
      // is what mode double is for.
      if (text->find('\n') != std::string_view::npos)
        throw UsageError("a --reply text must not hold a line feed");
      options.replies.emplace_back(*text);
    } else if (argument.size() > 1 && argument.starts_with('-')) {
      throw UsageError("unknown option " + Quoted(argument));
    } else if (positionals == 0) {
      options.address = ParseAddress(argument);
      // The text as typed is kept, for example "localhost", so messages name what the user wrote.
      options.addressText = argument;
      ++positionals;
    } else if (positionals == 1) {
      options.port = ParsePort(argument);
      ++positionals;
    } else {
      throw UsageError("too many arguments: " + Quoted(argument) + " after ADDRESS and PORT");
    }
  }
  // Skipping the checks lets "--help --mode fixed" show help instead of failing for the missing
  // --reply.
  if (!options.showHelp) CheckConsistency(options, modeGiven);
  return options;
}

std::string UsageText() {
  std::string text =
      "Usage: pinwell-server [ADDRESS [PORT]] [--mode MODE] [--reply TEXT]... [-v]\n"
      "       pinwell-server --help\n"
      "\n"
      "The reference server for Pinwell. Reads request lines \"X Y\" (two number texts\n"
      "and a blank, ended by CR LF or LF) and answers each with one reply line\n"
      "\"<flag>X Y\" ended by CR LF, which the client turns into a mark at X, Y.\n"
      "Each connection is served on its own and keeps its own cycles.\n"
      "\n"
      "  ADDRESS        numeric IPv4 address, or localhost (default 127.0.0.1)\n"
      "  PORT           0 to 65535, 0 for any free port (default " +
      std::to_string(protocol::kServerPort) +
      ")\n"
      "  --mode MODE    how to answer (default echo; see Modes)\n"
      "  --reply TEXT   a reply line for mode fixed, without line end; repeat for\n"
      "                 more, used in turn and cycling; alone it selects mode fixed\n"
      "  --verbose, -v  log each connection and request on standard error\n"
      "  --help, -h     show this text and exit\n"
      "\n"
      "Once listening it prints one line on standard output, with the port bound:\n"
      "  pinwell-server: listening on ADDRESS port PORT, mode MODE\n"
      "SIGINT or SIGTERM closes every connection and ends it.\n"
      "\n"
      "Modes:\n";
  for (const Mode& mode : AllModes()) {
    std::string name(mode.name);
    // resize pads each name to 14 columns so the summaries line up, and it would also cut a longer
    // name to 14 characters.
    name.resize(14, ' ');
    text += "  " + name + std::string(mode.summary) + "\n";
  }
  text +=
      "\n"
      "The flag picks the mark's size: 1 gives 20x20, 0 gives 1x1, x gives 50x50.\n"
      "A request that is not two number texts comes back after the flag, cut to\n"
      "its first " +
      std::to_string(kMaxEchoedOtherBytes) +
      " bytes.\n"
      "\n"
      "Exit status: 0 after SIGINT, SIGTERM or --help; 1 when it cannot listen;\n"
      "2 on bad arguments.\n";
  return text;
}

}  // namespace pinwell::server
