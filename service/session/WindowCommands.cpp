/*
 * Turns a program argument into a command code and text, and delivers it to a window as a
 * copy-data block. CommandOfArgument does the parsing; the forwarding functions stop at Code 0 and
 * otherwise hand code and text to a send function, which checks the code through
 * ReceivingWindowClass before anything leaves. The destination is a given window, the class
 * belonging to the code, or a class named by the caller. Separately, the update fetcher is
 * launched from a thread that drops every failure.
 */
#include "service/session/WindowCommands.h"

#include <QCoreApplication>
#include <QStringList>

#include <exception>
#include <system_error>

#include "platform/HandOver.h"
#include "platform/Process.h"
#include "service/PublicUnit.h"

namespace yoxa {

namespace {

struct TLinkCommand {
  const char* Prefix;
  std::uint32_t Code;
};

// In the order the prefixes are tried.
constexpr TLinkCommand kLinkCommands[] = {
    {"yoxa:0", CMD_PLAY_STATION}, {"yoxa:1", CMD_PLAY_PROGRAM},  {"yoxa:2", CMD_PLAY_SONGS},
    {"yoxa:3", CMD_ADD_FRIEND},   {"yoxa:4", CMD_RECOMMEND},     {"yoxa:5", CMD_FAVOR_PROGRAM},
    {"yoxa:6", CMD_ADD_SONGS},    {"yoxa:7", CMD_FAVOR_STATION},
};

// The length of "yoxa:" plus its digit. "YOXA:2/15,16" compares as "yoxa:2", the '/' at index 6 is
// skipped, and the text sent is "15,16".
constexpr std::size_t kLinkPrefixLength = 6;
// The prefix and the one character after it (whatever it is) are dropped.
constexpr std::size_t kLinkArgumentStart = 7;

// The receiver reads the text up to its zero byte.
std::string CommandBlock(const std::string& text) {
  std::string block = text;
  block.push_back('\0');
  return block;
}

// Applied only to the copied prefix, so the rest of the argument keeps its case.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct TCommand {
  std::uint32_t Code = 0;
  std::string Text;
};

// The command a first argument forms; Code 0 when none.
TCommand CommandOfArgument(const std::string& argument) {
  if (argument.empty()) return {};
  const std::string prefix = LowerAscii(argument.substr(0, kLinkPrefixLength));
  for (const TLinkCommand& link : kLinkCommands) {
    if (prefix == link.Prefix) {
      // substr throws when its start lies past the end, so a bare "yoxa:0" (6 characters) needs
      // this check; it still forms a command, with empty text.
      return {link.Code, argument.size() > kLinkArgumentStart ? argument.substr(kLinkArgumentStart) : std::string()};
    }
  }
  // Reached only when no link prefix matched. The error_code overload makes an unreadable or
  // malformed path count as no file instead of throwing.
  std::error_code error;
  if (std::filesystem::is_regular_file(std::filesystem::path(argument), error)) return {CMD_PLAY_LIST_FILE, argument};
  return {};
}

}  // namespace

const char* ReceivingWindowClass(std::uint32_t code) {
  switch (code) {
    case CMD_PLAY_LIST_FILE:
    case CMD_PLAY_PROGRAM:
    case CMD_PLAY_SONGS:
    case CMD_ADD_SONGS:
      return kPlayerWindowClass;
    case CMD_ADD_FRIEND:
    case CMD_RECOMMEND:
    case CMD_FAVOR_PROGRAM:
    case CMD_PLAY_STATION:
    case CMD_FAVOR_STATION:
      return kMainWindowClass;
    default:
      return nullptr;
  }
}

bool SendCopyDataCommand(std::uint32_t code, const std::string& text, HWND target) {
  const char* receivingClass = ReceivingWindowClass(code);
  if (receivingClass == nullptr) return false;
  if (target != 0) return SendCopyData(target, code, CommandBlock(text));
  return SendCopyDataToClass(receivingClass, code, CommandBlock(text));
}

bool SendCopyDataCommandToClass(std::uint32_t code, const std::string& text, const std::string& className) {
  // The class found here serves only to reject unknown codes; the block goes to className whatever
  // window the code belongs to.
  if (ReceivingWindowClass(code) == nullptr) return false;
  return SendCopyDataToClass(className, code, CommandBlock(text));
}

bool ForwardCommandLine(HWND target, const std::string& firstArgument) {
  const TCommand command = CommandOfArgument(firstArgument);
  if (command.Code == 0) return false;
  return SendCopyDataCommand(command.Code, command.Text, target);
}

bool ForwardCommandLine(HWND target) {
  const QStringList arguments = QCoreApplication::arguments();
  // Index 0 is the program itself; value(1) gives an empty string when there is no argument, which
  // forms no command.
  return ForwardCommandLine(target, arguments.value(1).toLocal8Bit().toStdString());
}

bool ForwardCommandLineToClass(const std::string& className, const std::string& firstArgument) {
  const TCommand command = CommandOfArgument(firstArgument);
  if (command.Code == 0) return false;
  return SendCopyDataCommandToClass(command.Code, command.Text, className);
}

bool StartUpdateFetcherNow(const std::filesystem::path& installFolder) {
  try {
    if (FindWindow(kUpdaterWindowClass)) return false;
    StartProcess(installFolder / kUpdateFetcherProgram, {});
    return true;
  } catch (...) {
    // A missing or broken update fetcher is not the client's business.
    return false;
  }
}

TStartTidewell::TStartTidewell(std::filesystem::path installFolder)
    : TThread(true), InstallFolder_(std::move(installFolder)) {
  // Must be set before Start: the object may be gone once Execute returns, so the creator must not
  // touch the pointer after starting it.
  SetFreeOnTerminate(true);
}

void TStartTidewell::Execute() { StartUpdateFetcherNow(InstallFolder_); }

void StartUpdateFetcherIn(const std::filesystem::path& installFolder) {
  try {
    auto* thread = new TStartTidewell(installFolder);
    thread->Start();
  } catch (...) {
    // No thread, no update fetcher: the client runs on.
  }
}

void StartUpdateFetcher() { StartUpdateFetcherIn(std::filesystem::path(AppPath)); }

}  // namespace yoxa
