// The input rules the account screens share: the account password rule,
// the mobile-number rule and the two user-name rules of registration.
// Lengths count UTF-16 units, as the phone's text fields count them; the
// patterns run on the text's code points. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>

namespace AccountRules {

// UTF-16 units of a UTF-8 text (a character above U+FFFF counts two; a
// malformed byte counts one).
size_t Utf16Length(const std::string& text);

// The whole text matches
// "(?![^a-zA-Z0-9]+$)(?![^a-zA-Z/D]+$)(?![^0-9/D]+$).{8,32}$" (taken as
// written: "/" and "D" belong to the classes they stand in) and it has 8 to
// 32 UTF-16 units.
bool PasswordAccepted(const std::string& password);

// Exactly 11 UTF-16 units, the first not "0"; nothing else is tested.
bool PhoneAccepted(const std::string& phone);

// The code request's test of a user name: a display length (ideographs
// U+4E00..U+9FFF count two) of 4 to 15.
bool CodeRequestNameAccepted(const std::string& name);

// Registration's test of a user name: more than 3 and fewer than 16 UTF-16
// units and a whole-text match of "[-_a-zA-Z一-龥][-_a-zA-Z0-9一-龥]+".
bool RegisterNameAccepted(const std::string& name);

}  // namespace AccountRules
