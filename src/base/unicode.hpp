// Unicode helpers on ICU. Texts are UTF-8; an invalid byte reads as U+FFFD,
// one replacement per byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

constexpr char32_t kReplacement = 0xFFFD;

// Decode returns the code points of s.
std::u32string Decode(std::string_view s);
// DecodeAt reads the code point at s[pos] and its byte length (1 for an invalid byte).
char32_t DecodeAt(std::string_view s, size_t pos, size_t& length);
std::string Encode(char32_t c);
std::string Encode(std::u32string_view s);
// ValidUTF8 replaces every invalid byte with U+FFFD.
std::string ValidUTF8(std::string_view s);
bool IsValidUTF8(std::string_view s);

// CodePointCount is the number of code points (invalid bytes count one each).
size_t CodePointCount(std::string_view s);
// Truncate keeps at most n code points.
std::string Truncate(std::string_view s, size_t n);

// IsSpace is the Unicode White_Space property.
bool IsSpace(char32_t c);
bool IsLetter(char32_t c);
bool IsDigit(char32_t c);   // decimal digit, any script
bool IsNumber(char32_t c);  // any N category
bool IsPunct(char32_t c);   // any P category
bool IsUpper(char32_t c);
bool IsLower(char32_t c);

// GeneralCategory returns ICU's UCharCategory value (U_OTHER_SYMBOL for "So" …).
int GeneralCategory(char32_t c);
// InCategory tests a two-letter category name such as "So" or "Lu", or a
// one-letter major class such as "L" or "P".
bool InCategory(char32_t c, std::string_view name);

// Fields splits s at runs of white space, dropping empty pieces.
std::vector<std::string> Fields(std::string_view s);
// TrimSpace drops leading and trailing white space.
std::string TrimSpace(std::string_view s);

// Simple (one-to-one) case mapping of every code point.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);
char32_t ToUpper(char32_t c);
char32_t ToLower(char32_t c);
// SimpleFold maps a code point to its simple case folding.
char32_t SimpleFold(char32_t c);
std::string Fold(std::string_view s);
// EqualFold compares under simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace base
