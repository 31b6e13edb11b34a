// What the About box's links open, worked out without a window. Any thread (pure
// functions).
#pragma once

#include <string>

// `address` with "http://" put in front when it has no scheme, and, unless it holds
// "s=1" anywhere, the query "ver=<version>&p=<product>" appended ("?" or "&" as the
// address needs). Empty for an empty address.
std::string CompleteWebAddress(const std::string& address, const std::string& product);

// True when `url` is a valid http or https URL whose host is `domain` or one of its
// sub-domains. A URL that only mentions the domain somewhere else (path, query, user
// name) is not on the site.
bool IsSiteAddress(const std::string& url, const std::string& domain);

// The URL OpenWebPage opens for `address`, or empty when it opens nothing.
std::string WebPageTarget(const std::string& address, const std::string& product,
                          const std::string& domain);

// "mailto:<email>?subject=My Question (product=<product>,version=<version>)", the subject
// percent-encoded.
std::string SupportMailLink(const std::string& email, const std::string& product);
