#pragma once
// The internet client's checks of what a caller passes, and the request target made from an object name.

#include <string>
#include <string_view>
#include <vector>

namespace InternetImpl {

bool HasCrOrLf(std::string_view S);
// A host name used as it is: letters, digits, '-', '.', '_' only, or an IPv6 address in brackets.
bool IsPlainHostName(std::string_view Host);
// An HTTP token (a method, a header name).
bool IsToken(std::string_view S);
// The accept entries of a null-ended list as one Accept value ("" when there are none); false when an
// entry holds CR or LF.
bool JoinAcceptTypes(const char** AcceptTypes, std::string& Joined);
// Splits CRLF-separated header lines; false when one holds a lone CR or LF or is not "Name: value".
bool SplitHeaderLines(std::string_view Text, std::vector<std::string>& Lines);
// The request target for an object name: a leading '/', bytes a target may not hold raw
// percent-encoded, and no fragment.
std::string RequestTarget(std::string_view Object);

} // namespace InternetImpl
