// Stand-in engine program: answers the engine's command lines and line protocol with
// deterministic, obviously fake results. Behaviour is chosen by the model file (start-up) and by
// "@@" directive lines at the start of a request's text; see README.md beside this file.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// Empty until serve or one_shot sets it to the model path plus ".log"; while it is empty, log_json
// writes nothing.
std::string g_log_path;
// Ending appended to every protocol answer after start-up; only the crlf mode switches it.
std::string g_eol = "\n";

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The log is opened for each record with O_APPEND, so each record lands as one whole line. The
// replace handler substitutes invalid UTF-8 in strings instead of throwing.
void log_json(const json& j) {
  if (g_log_path.empty()) return;
  const std::string line = j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  const int fd = ::open(g_log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// write may take only part of the buffer, so the loop keeps going until every byte is out.
void out(const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(1, s.data() + done, s.size() - done);
    if (n <= 0) std::_Exit(0);  // the reader is gone
    done += static_cast<std::size_t>(n);
  }
}

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Never forever: a forgotten stand-in ends by itself.
[[noreturn]] void hang() {
  // 300000 ms is five minutes.
  sleep_ms(300000);
  std::_Exit(0);
}

// Reads /proc/self/fd to list descriptors above 2 that the process started with, skipping "."
// entries and the directory's own descriptor; without /proc the list is empty.
std::vector<int> open_fds() {
  std::vector<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return fds;
  const int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    const int fd = std::atoi(e->d_name);
    if (e->d_name[0] == '.' || fd <= 2 || fd == own) continue;
    fds.push_back(fd);
  }
  ::closedir(d);
  return fds;
}

// Turns \n, \r, \t and \xHH into bytes; any other escaped character is kept without its backslash,
// and a trailing lone backslash is kept. Example: "a\x41\q" gives "aAq".
std::string unescape(const std::string& v) {
  std::string r;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      r += v[i];
      continue;
    }
    const char c = v[++i];
    if (c == 'n')
      r += '\n';
    else if (c == 'r')
      r += '\r';
    else if (c == 't')
      r += '\t';
    else if (c == 'x' && i + 2 < v.size()) {
      // Requires two characters after the x; with fewer, the x is kept as itself.
      r += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      r += c;
  }
  return r;
}

// daemon holds the directives read in serve mode and oneshot those read by one_shot; text is
// whatever follows the directive lines.
struct Request {
  std::map<std::string, std::string> daemon, oneshot;
  std::string text;
};

// Splits leading "@@" directive lines from the text.
Request parse_request(const std::string& input) {
  Request r;
  std::size_t pos = 0;
  while (input.compare(pos, 2, "@@") == 0) {
    std::size_t nl = input.find('\n', pos);
    // The line excludes "@@" and its newline; a last directive without a newline runs to the end,
    // which leaves text empty.
    std::string line =
        input.substr(pos + 2, nl == std::string::npos ? std::string::npos : nl - pos - 2);
    pos = nl == std::string::npos ? input.size() : nl + 1;
    // Example: "@@d:late=50" sets only daemon["late"] to "50"; "@@hang" sets "hang" to an empty
    // value in both maps, because it has no '='.
    int scope = 0;  // 0 both, 1 daemon, 2 one-shot
    if (line.rfind("d:", 0) == 0)
      scope = 1, line.erase(0, 2);
    else if (line.rfind("o:", 0) == 0)
      scope = 2, line.erase(0, 2);
    const std::size_t eq = line.find('=');
    const std::string key = line.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : unescape(line.substr(eq + 1));
    if (scope != 2) r.daemon[key] = value;
    if (scope != 1) r.oneshot[key] = value;
  }
  r.text = input.substr(pos);
  return r;
}

// Example: translate("hi", "deu") gives "[deu] hi".
std::string translate(const std::string& text, const std::string& target) {
  return "[" + target + "] " + text;
}

// Hashed character trigrams of the lower-cased text, L2-normalised.
std::vector<float> embed(const std::string& text) {
  std::vector<float> v(384, 0.0f);
  // Two spaces of padding on each side give trigrams at the text's edges: "a" becomes "  a  ",
  // which has three trigrams.
  std::string t = "  ";
  for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  t += "  ";
  for (std::size_t i = 0; i + 3 <= t.size(); ++i) {
    std::uint32_t h = 2166136261u;
    for (std::size_t k = 0; k < 3; ++k) h = (h ^ static_cast<unsigned char>(t[i + k])) * 16777619u;
    // Each trigram adds or subtracts one in bucket hash mod 384, with the sign taken from the
    // hash's top bit.
    v[h % 384] += (h & 0x80000000u) ? -1.0f : 1.0f;
  }
  double norm = 0;
  for (float x : v) norm += static_cast<double>(x) * x;
  // If the contributions cancel to all zeros, the result is a unit vector in slot 0, which avoids
  // dividing by zero.
  if (norm == 0) {
    v[0] = 1.0f;
    return v;
  }
  const float inv = static_cast<float>(1.0 / std::sqrt(norm));
  for (float& x : v) x *= inv;
  return v;
}

// Four bytes per float, low byte first, whatever the host's byte order; 384 floats give 1536
// bytes.
std::string to_bytes(const std::vector<float>& v) {
  std::string b;
  for (float f : v) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int k = 0; k < 4; ++k) b += static_cast<char>((bits >> (8 * k)) & 0xFF);
  }
  return b;
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o << data;
}

// Control lines sit at the start of the model file. Only that start is read: an installed model
// is a full-size file (1.4 GB), which the stand-in must not pull into memory at every start.
std::string read_control_text(const std::string& path) {
  constexpr std::size_t kControlBytes = 64 * 1024;
  std::ifstream in(path, std::ios::binary);
  std::string text(kControlBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // gcount is the number of bytes actually read, so a short or missing file gives a short or empty
  // text.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// One key=value per line; lines without '=' are ignored and a later duplicate wins. A line cut off
// at the 64 KiB limit is read only in part.
std::map<std::string, std::string> read_control(const std::string& model) {
  std::map<std::string, std::string> c;
  std::istringstream in(read_control_text(model));
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) c[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return c;
}

json start_record(const char* mode, int argc, char** argv) {
  json argv_j = json::array();
  for (int i = 0; i < argc; ++i) argv_j.push_back(argv[i]);
  // Recorded as null when PL1_THREADS is unset.
  const char* threads = std::getenv("PL1_THREADS");
  return json{{"mode", mode},
              {"argv", argv_j},
              {"threads", threads ? json(threads) : json(nullptr)},
              {"fds", open_fds()}};
}

// Always returns at least one field: "a\t\tb" gives {"a", "", "b"}.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> f;
  std::size_t start = 0;
  for (std::size_t t; (t = line.find('\t', start)) != std::string::npos; start = t + 1) {
    f.push_back(line.substr(start, t - start));
  }
  f.push_back(line.substr(start));
  return f;
}

int serve(int argc, char** argv) {
  if (argc < 3) {
    out("usage: pelundra-fake-engine --serve <model> [--gpu-layers N] [--judge PATH]\n");
    return 2;
  }
  const std::string model = argv[2];
  g_log_path = model + ".log";
  std::optional<std::string> judge;
  bool gpu = false;
  // The loop stops before the last argument so that argv[i + 1] exists; only the presence of
  // --gpu-layers matters, not its value.
  for (int i = 3; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--gpu-layers") == 0) gpu = true;
    if (std::strcmp(argv[i], "--judge") == 0) judge = argv[i + 1];
  }
  log_json(start_record("serve", argc, argv));
  auto control = read_control(model);
  // The gpu mode overrides serve only when --gpu-layers was passed; any unknown mode falls through
  // to a plain READY.
  std::string mode = control.count("serve") ? control["serve"] : "ready";
  if (gpu && control.count("gpu")) mode = control["gpu"];

  if (mode == "noise") {
    out("loading model 0%\n");
    out("engine READY, model loaded\n");
  } else if (mode == "crlf") {
    g_eol = "\r\n";
    out("loading\r\nREADY\r\n");
  } else if (mode == "nolf") {
    out("READY");
    return 0;
  } else if (mode == "usage") {
    out("usage: pelundra-fake-engine <model> <in> <target> <source> <out>\n");
    hang();
  } else if (mode == "err") {
    out("ERR unknown option --serve\n");
    hang();
  } else if (mode == "exit") {
    out("failed to load model\n");
    return control.count("exit-code") ? std::atoi(control["exit-code"].c_str()) : 3;
  } else if (mode == "badutf8") {
    out("\xff\xfe loading\n");
    hang();
  } else if (mode == "silent") {
    hang();
  } else {
    out("READY\n");
  }

  for (std::string line; std::getline(std::cin, line);) {
    log_json(json{{"request", line}});
    const auto f = split_tabs(line);
    // A request holds the request file path, the target or "EMBED", and the output file path in
    // the fourth field.
    if (f.size() != 4) {
      out("ERR malformed request" + g_eol);
      continue;
    }
    const bool is_embed = f[1] == "EMBED";
    Request r = parse_request(read_file(f[0]));
    auto& d = r.daemon;
    // translate-ms delays only translations, while late delays any request.
    if (!is_embed && control.count("translate-ms"))
      sleep_ms(std::atol(control["translate-ms"].c_str()));
    if (d.count("late")) sleep_ms(std::atol(d["late"].c_str()));
    // The order of these checks matters: crash wins over hang, and hang over silent, so an earlier
    // directive stops later ones from taking effect.
    if (d.count("crash")) std::_Exit(1);
    if (d.count("hang")) hang();  // stuck: answers nothing, reads nothing more
    if (d.count("silent")) continue;
    if (d.count("bad-line")) {
      out("\xff\xfe" + g_eol);
      continue;
    }
    // reply and ok-nofile answer without writing any output file.
    if (d.count("reply")) {
      out(d["reply"] + g_eol);
    } else if (d.count("ok-nofile")) {
      out("OK" + g_eol);
    } else if (is_embed) {
      if (!judge) {
        out("ERR no checker model loaded" + g_eol);
        continue;
      }
      std::vector<float> v = embed(r.text);
      if (d.count("embed-one")) {
        v.assign(384, 0.0f);
        v[0] = 1.0f;
      }
      if (d.count("embed-nan")) v[std::stoul(d["embed-nan"])] = std::nanf("");
      std::string bytes = to_bytes(v);
      // embed-bytes cuts the vector's bytes short or pads them with zeros to the given length.
      if (d.count("embed-bytes")) bytes.resize(std::stoul(d["embed-bytes"]), '\0');
      write_file(f[3], bytes);
      out("OK" + g_eol);
    } else {
      write_file(f[3], d.count("output") ? d["output"] : translate(r.text, f[1]));
      out("OK" + g_eol);
    }
    // exit-after ends the program only after the answer has been written.
    if (d.count("exit-after")) return 0;
  }
  return 0;
}

// Arguments are model, input file, target, source and output file.
int one_shot(int argc, char** argv) {
  const std::string model = argv[1];
  g_log_path = model + ".log";
  log_json(start_record("oneshot", argc, argv));
  Request r = parse_request(read_file(argv[2]));
  auto& o = r.oneshot;
  if (o.count("print")) out(o["print"]);
  // SIGKILL cannot be caught, so the program dies by that signal right after any print.
  if (o.count("signal")) ::raise(SIGKILL);
  if (o.count("hang")) hang();
  if (o.count("exit")) return std::atoi(o["exit"].c_str());
  write_file(argv[5], o.count("output") ? o["output"] : translate(r.text, argv[3]));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --serve is checked first; otherwise exactly five operands select the one-shot form.
  if (argc >= 2 && std::strcmp(argv[1], "--serve") == 0) return serve(argc, argv);
  if (argc == 6) return one_shot(argc, argv);
  out("usage: pelundra-fake-engine --serve <model> | <model> <in> <target> <source> <out>\n");
  return 2;
}
