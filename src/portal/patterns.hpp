// Text patterns shared by the metadata rules and the portal client.
#pragma once

#include <string>
#include <string_view>

#include <re2/re2.h>

namespace portal {

// specialCharacters: the characters the description advice warns about,
// - _ ? ! $ % # [ ].
const RE2& specialCharacters();
// memberIDPattern: a portal member id, 1 to 128 of A-Z a-z 0-9 _ -.
const RE2& memberIDPattern();
// htmlTags: one HTML tag, "<" up to the next ">".
const RE2& htmlTags();
// forbiddenCharacters: @ > < / & are not allowed in texts and keywords.
const RE2& forbiddenCharacters();

// punctuationToSpaces replaces every character of the punctuation set
// (` ~ ! @ # $ % ^ & * ( ) _ | + = ? ; : ' " , . < > { } [ ] \ /) by a
// space; the hyphen is not in the set.
std::string punctuationToSpaces(std::string_view text);
bool isPunctuation(char32_t c);

}  // namespace portal
