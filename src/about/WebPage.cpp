/*
 * Turns an About-box address into the URL to open and builds the support mail link.
 * CompleteWebAddress supplies the scheme and the version query, and IsSiteAddress then parses that
 * completed text. WebPageTarget joins the two, so the string it returns is the one that was
 * checked. All text passes through Qt's URL parsing and percent-encoding.
 */
#include "about/WebPage.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <algorithm>

#include "util/version.h"

namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), Lower);
  return text;
}

// Compares only the first prefix.size() characters after lower-casing them, so `prefix` must
// itself be lower case; a text shorter than the prefix fails, since it cannot equal it.
bool StartsWithText(const std::string& text, const std::string& prefix) {
  return LowerCase(text.substr(0, prefix.size())) == prefix;
}

std::string Encoded(const std::string& text, const char* keep = "") {
  return QUrl::toPercentEncoding(QString::fromStdString(text), keep).toStdString();
}

}  // namespace

std::string CompleteWebAddress(const std::string& address, const std::string& product) {
  if (address.empty()) return {};
  std::string url = address;
  // An https address already has its scheme; putting "http://" before it would make
  // "http://https://..." and lead nowhere.
  if (!StartsWithText(url, "http://") && !StartsWithText(url, "https://")) url = "http://" + url;
  if (LowerCase(url).find("s=1") == std::string::npos) {
    url += url.find('?') != std::string::npos ? "&" : "?";
    url += "ver=" + Encoded(ProgramVersion) + "&p=" + Encoded(product);
  }
  return url;
}

bool IsSiteAddress(const std::string& url, const std::string& domain) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || domain.empty()) return false;
  const QString scheme = parsed.scheme().toLower();
  if (scheme != "http" && scheme != "https") return false;
  const QString host = parsed.host().toLower();
  const QString site = QString::fromStdString(domain).toLower();
  return host == site || host.endsWith("." + site);
}

std::string WebPageTarget(const std::string& address, const std::string& product,
                          const std::string& domain) {
  const std::string url = CompleteWebAddress(address, product);
  return IsSiteAddress(url, domain) ? url : std::string();
}

std::string SupportMailLink(const std::string& email, const std::string& product) {
  const std::string subject =
      "My Question (product=" + product + ",version=" + ProgramVersion + ")";
  // The address is encoded too, so no text of it can add headers of its own ("?cc=...").
  return "mailto:" + Encoded(email, "@") + "?subject=" + Encoded(subject);
}
