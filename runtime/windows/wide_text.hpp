// UTF-8 and the UTF-16 of Windows' wide calls. Internal to the Windows
// platform layer.
#pragma once

#include <windows.h>

#include <string>

namespace strcalc::platform {

// `wide` (NUL-terminated) in UTF-8; a lone surrogate becomes U+FFFD.
inline std::string utf8FromWide(const wchar_t* wide) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) {
    return {};
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  (void)::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.pop_back();  // the NUL
  return text;
}

// `utf8` (NUL-terminated) in UTF-16 into `wide`; false when it is not valid
// UTF-8.
inline bool wideFromUtf8(const char* utf8, std::wstring& wide) {
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (size <= 0) {
    return false;
  }
  wide.assign(static_cast<std::size_t>(size), L'\0');
  (void)::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), size);
  wide.pop_back();
  return true;
}

}  // namespace strcalc::platform
