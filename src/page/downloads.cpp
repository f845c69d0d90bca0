/*
 * Makes the decisions about downloads without touching files or the web view itself. At the start,
 * download_initiator and DownloadGate settle whether a download may run; then the folder and a
 * free name are chosen, and at the end the byte counts decide which notice is shown. The functions
 * keep no state: only the gate remembers recent automatic downloads, and it also spends the
 * activation its caller passes in.
 */
#include "page/downloads.h"

#include "platform/text.h"

namespace lumora {

std::string download_folder(std::string_view xdg_download_dir, std::string_view home) {
  if (!xdg_download_dir.empty()) return std::string(xdg_download_dir);
  // "/home/ana" gives "/home/ana/Downloads"; an empty home gives "/Downloads".
  std::string folder(home);
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "Downloads";
}

std::string safe_file_name(std::string_view suggested) {
  while (!suggested.empty() && suggested.back() == '/') suggested.remove_suffix(1);
  // Trailing slashes are gone by now, so "a/b.txt/" yields "b.txt" and "../../x" yields "x". A
  // suggestion made only of slashes is empty here and becomes "download".
  if (auto slash = suggested.rfind('/'); slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  if (suggested.empty() || suggested == "." || suggested == "..") return "download";
  return std::string(suggested);
}

namespace {

// "song.mp3" -> ("song", ".mp3"); "archive.tar.gz" -> ("archive", ".tar.gz");
// a leading dot starts a name, not an extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  std::string_view stem = name.substr(0, dot);
  // For "archive.tar.gz" the last dot is at 11 and moves back to 7. The size test keeps ".tar.gz"
  // from ending up with an empty stem.
  if (stem.ends_with(".tar") && stem.size() > 4) dot -= 4;
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::optional<std::string> free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
  std::string candidate(name);
  if (!taken(candidate)) return candidate;
  auto [stem, extension] = split_extension(name);
  // A taken "song.mp3" tries "song (1).mp3" up to "song (9999).mp3", then gives up.
  for (int n = 1; n < 10000; ++n) {
    candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

DownloadOutcome finished_outcome(std::uint64_t announced_length, std::uint64_t received) {
  // 600 of 1000 announced bytes is Failed; receiving more than announced counts as Saved.
  return announced_length > 0 && received < announced_length ? DownloadOutcome::Failed : DownloadOutcome::Saved;
}

DesktopNotice download_notice(DownloadOutcome outcome, std::string_view file_name, std::string_view folder) {
  // The server chose the name, and notification services read the body as markup.
  const std::string name = "“" + markup_escaped(file_name) + "”";
  switch (outcome) {
    case DownloadOutcome::Saved: return {"Download concluído", name + " foi salvo em " + markup_escaped(folder) + "."};
    case DownloadOutcome::Failed: return {"Falha no download", "Não deu pra baixar " + name + "."};
  }
  return {};
}

Initiator download_initiator(std::string_view referer, std::string_view url, const Origin& service) {
  std::optional<Origin> from;
  if (!referer.empty())
    from = Origin::parse(referer);
  else if (url.starts_with("blob:"))
    from = Origin::parse(url);  // a blob: URL names the origin that made it
  else
    return Initiator::Unknown;
  // A Referer that does not parse leaves from empty, which never equals the service, so the result
  // is Other and not Unknown.
  return from == service ? Initiator::Service : Initiator::Other;
}

DownloadGate::Verdict DownloadGate::decide(Initiator from, Gesture gesture, UserActivation& activation,
                                           Clock::time_point now) {
  switch (from) {
    case Initiator::Other: return Verdict::NotFromTheService;
    case Initiator::Unknown: return activation.consume(gesture, now) ? Verdict::User : Verdict::NotFromTheService;
    case Initiator::Service:
      // A gesture whose activation is already spent is refused here and does not fall through to
      // the automatic allowance, so a held key cannot use that up.
      if (gesture == Gesture::Yes) return activation.consume(now) ? Verdict::User : Verdict::NoActivation;
      return automatic_.take(now) ? Verdict::Automatic : Verdict::TooMany;
  }
  return Verdict::NotFromTheService;
}

bool response_is_download(bool type_shown, std::string_view content_disposition) {
  while (!content_disposition.empty() && (content_disposition.front() == ' ' || content_disposition.front() == '\t'))
    content_disposition.remove_prefix(1);
  constexpr std::string_view attachment = "attachment";
  if (content_disposition.size() >= attachment.size()) {
    bool same = true;
    // Setting bit 0x20 lowers ASCII capitals, so "Attachment; filename=x" matches, while the check
    // after it rejects "attachments".
    for (size_t i = 0; i < attachment.size(); ++i) same = same && (content_disposition[i] | 0x20) == attachment[i];
    const bool ends = content_disposition.size() == attachment.size() ||
                      content_disposition[attachment.size()] == ';' || content_disposition[attachment.size()] == ' ';
    if (same && ends) return true;
  }
  return !type_shown;
}

}  // namespace lumora
