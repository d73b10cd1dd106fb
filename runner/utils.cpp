/*
 * Console set-up and text conversion for the runner's start. Command-line arguments are decoded
 * from UTF-8 to UTF-16 and encoded back, so text that is not well formed is caught on the way.
 */
#include "runner/utils.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

#include <QString>
#include <QStringDecoder>

#include "cindral/engine/engine.h"
#include "runner/win32_shim.h"

namespace cindral::runner {

void createConsoleForDebugger() {
  if (!win32::AllocConsole()) return;
  // The terminal stands in for the console device.
  if (!std::freopen("/dev/tty", "w", stdout)) ::dup2(::fileno(stdout), 1);
  if (!std::freopen("/dev/tty", "w", stderr)) ::dup2(::fileno(stdout), 2);
  std::ios::sync_with_stdio();
  engine::resyncOutputStreams();
}

// Reads up to the first zero or kMaxUtf16Length units, whichever comes first. Null, empty and
// malformed text all give an empty string, so a caller cannot tell them apart.
std::string utf8FromUtf16(const char16_t* text) {
  if (!text) return {};
  std::size_t length = 0;
  while (length < kMaxUtf16Length && text[length] != 0) ++length;

  std::string out;
  // Three bytes per unit is the upper bound: a single unit needs at most three, and a surrogate
  // pair needs four for two units.
  out.reserve(length * 3);
  for (std::size_t i = 0; i < length; ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return {};
      // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment skips
      // the low half, which would otherwise be rejected as unpaired on the next turn.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      return {};
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      // For example, 0x20AC becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::vector<std::string> commandLineArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  if (!argv) return arguments;
  // Starts at 1 to leave out the program's name.
  for (int i = 1; i < argc; ++i) {
    // Keep a leading U+FEFF: it is part of the argument, not a byte-order mark.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(QByteArrayView(argv[i] ? argv[i] : ""));
    if (decoder.hasError()) {
      // An argument that is not valid UTF-8 becomes an empty string rather than vanishing, so the
      // ones after it keep their positions.
      arguments.emplace_back();
      continue;
    }
    arguments.push_back(utf8FromUtf16(reinterpret_cast<const char16_t*>(text.utf16())));
  }
  return arguments;
}

}  // namespace cindral::runner
