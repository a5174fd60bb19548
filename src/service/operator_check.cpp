#include "service/operator_check.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ascii_text.h"
#include "common/date_time.h"
#include "common/file_listing.h"
#include "common/files.h"
#include "common/http_transport.h"
#include "common/ini_file.h"
#include "database/credential_list.h"
#include "database/event_store.h"
#include "database/event_tables.h"
#include "database/firebird_session.h"
#include "database/oracle_session.h"
#include "database/sql_dialect.h"
#include "database/tcp_probe.h"
#include "dfe/taxreceipt.h"
#include "erpimport/archive.h"
#include "erpimport/document_reader.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "common/app_path.h"
#include "integrator/database_logons.h"
#include "integrator/parameters.h"
#include "service/TsrvIntegradorNDD.h"
#include "service/configured_folders.h"
#include "platform/file_system.h"
#include "platform/service_install.h"

namespace integrador {
namespace {

class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  void ok(const std::string& subject, const std::string& detail) { line("OK  ", subject, detail); }
  void warn(const std::string& subject, const std::string& detail) { line("WARN", subject, detail); }
  void fail(const std::string& subject, const std::string& detail) {
    ++failures_;
    line("FAIL", subject, detail);
  }
  void detail(const std::string& text) { out_ << "        " << text << "\n"; }
  int failures() const { return failures_; }

 private:
  void line(const char* status, const std::string& subject, const std::string& detail) {
    out_ << status << "  " << subject << ": " << detail << "\n";
  }
  std::ostream& out_;
  int failures_ = 0;
};

std::string userName() { return platform::currentUserName(); }

std::string errorText(const std::exception& e) { return e.what(); }

// ---- the configuration ----------------------------------------------------------------------

struct Configuration {
  std::string iniPath;
  bool iniFound = false;
  IniFile ini;
  RParametroSistema p;  // as the service's start reads it (the CNPJ list as written in the file)
  std::vector<std::string> folderLines;  // of Folders.txt; none when it is missing
  bool foldersFile = false;
};

Configuration readConfiguration() {
  Configuration c;
  c.iniPath = getAppPath() + "Parametros.ini";
  c.iniFound = fileExists(c.iniPath);
  RParametroSistema& p = c.p;
  if (c.iniFound) {
    c.ini = IniFile(c.iniPath);
    readParameterKeys(c.ini, p);
    p.DfeRaizCNPJ = c.ini.readString("TIRdfe", "ListaRaizCNPJ", "");
    p.DfeListaCNPJ = c.ini.readString("TIRdfe", "ListaCNPJ", "");
  } else {
    setMissingFileDefaults(p);
  }
  p.PathRetornoERP = withTrailingSeparator(p.PathRetornoERP);
  if (auto lines = readTextLines(getAppPath() + "Folders.txt")) {
    c.foldersFile = true;
    c.folderLines = std::move(*lines);
  }
  return c;
}

bool importOn(const RParametroSistema& p) { return p.ImportaXMLAtivo == 1; }
bool eformsOn(const RParametroSistema& p) { return p.NDDDownloadXMLAtivo == 1; }
bool dfeOn(const RParametroSistema& p) { return p.DfeDownloadXMLAtivo == 1; }
bool oracleBackOffice(const RParametroSistema& p) { return p.BD == "ORACLE"; }
// The DF-e step asks the database for its CNPJs (the units query, on Oracle).
bool dfeReadsUnits(const RParametroSistema& p) { return !p.DfeRaizCNPJ.empty() || p.DfeListaCNPJ.empty(); }

// The attributes of an ODBC connection string, split at ";" outside braces.
std::vector<std::string> odbcAttributes(const std::string& text) {
  std::vector<std::string> parts(1);
  bool braced = false;
  for (const char c : text) {
    if (c == '{') braced = true;
    if (c == '}') braced = false;
    if (c == ';' && !braced) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  return parts;
}

// The template shown with any password written into it hidden ({password} is only a placeholder).
std::string maskedOdbcTemplate(const std::string& text) {
  std::string shown;
  for (const std::string& attribute : odbcAttributes(text)) {
    if (!shown.empty()) shown += ';';
    const size_t eq = attribute.find('=');
    const std::string name = asciiUpper(attribute.substr(0, eq));
    const bool password = eq != std::string::npos && (name == "PWD" || name == "PASSWORD");
    if (password && attribute.substr(eq + 1) != "{password}") shown += attribute.substr(0, eq + 1) + "********";
    else shown += attribute;
  }
  return shown;
}

std::string shownValue(const ParameterKey& k, const RParametroSistema& p, const IniFile& ini) {
  if (k.integer != nullptr) return std::to_string(p.*k.integer);
  const std::string value = k.text != nullptr ? p.*k.text : ini.readString(k.section, k.key, "");
  if (std::string(k.key) == "ConexaoODBC") return "\"" + maskedOdbcTemplate(value) + "\"";
  if (k.secret) return value.empty() ? "(empty)" : "(set, not shown)";
  return "\"" + value + "\"";
}

void checkParameters(const Configuration& c, Report& report) {
  if (!c.iniFound) {
    report.fail("Parametros.ini",
                "not found: " + c.iniPath + " (the service would run on its defaults, every step off)");
    return;
  }
  if (!c.ini.loaded()) {
    report.fail("Parametros.ini", "cannot be read by user " + userName() + ": " + c.iniPath);
    return;
  }
  report.ok("Parametros.ini", c.iniPath + " (effective settings below: file or default)");
  if (c.ini.utf8WithoutMark())
    report.warn("Parametros.ini", "saved as UTF-8 without a byte-order mark: it is read as Windows-1252, so each "
                                  "accented letter reads as two or three (\"ç\" as \"Ã§\"); save it as ANSI, or as "
                                  "UTF-8 with a byte-order mark (Notepad: \"UTF-8 with BOM\")");
  std::set<std::string> sections;
  std::set<std::string> keys;
  // Shown section by section, in the order the sections first appear in the table.
  std::vector<const ParameterKey*> ordered;
  for (const ParameterKey& first : parameterKeys()) {
    if (sections.count(asciiUpper(first.section))) continue;
    sections.insert(asciiUpper(first.section));
    for (const ParameterKey& k : parameterKeys())
      if (asciiUpper(k.section) == asciiUpper(first.section)) ordered.push_back(&k);
  }
  for (const ParameterKey* key : ordered) {
    const ParameterKey& k = *key;
    keys.insert(asciiUpper(std::string(k.section) + "/" + k.key));
    const bool inFile = c.ini.hasKey(k.section, k.key);
    std::string origin = inFile ? "file" : "default";
    if (k.integer != nullptr && inFile) {
      const std::string written = c.ini.readString(k.section, k.key, "");
      int32_t ignored = 0;
      if (!parseIniInteger(written, ignored)) {
        origin = "default";
        report.warn("Parametros.ini", "[" + std::string(k.section) + "] " + k.key + " = \"" + written +
                                          "\" is not a number: the default " + std::to_string(k.defaultInteger) +
                                          " applies");
      }
    }
    if (k.integer != nullptr && k.applied != nullptr && k.applied(c.p.*k.integer) != c.p.*k.integer)
      origin += "; the service applies " + std::to_string(k.applied(c.p.*k.integer));
    report.detail("[" + std::string(k.section) + "] " + k.key + " = " + shownValue(k, c.p, c.ini) + "  (" + origin +
                  ")");
  }
  for (const IniFile::Entry& e : c.ini.entries()) {
    if (!sections.count(asciiUpper(e.section))) {
      if (e.key.empty()) report.warn("Parametros.ini", "unknown section [" + e.section + "]: its keys are not read");
    } else if (!e.key.empty() && !keys.count(asciiUpper(e.section + "/" + e.key))) {
      report.warn("Parametros.ini", "unknown key [" + e.section + "] " + e.key +
                                        ": not read (a misspelt key leaves its setting at the default)");
    }
  }
}

// The service writes its daily log into Log/ and its exchange files beside Parametros.ini.
void checkServiceFolder(Report& report) {
  const std::string folder = getAppPath();
  const std::string log = folder + "Log";
  const std::string subject = "service folder " + folder;
  if (directoryExists(log)) {
    if (!platform::mayWriteFolder(log))
      report.fail(subject, log + " is not writable by user " + userName() + ": the daily log would be lost");
    else if (!platform::mayWriteFolder(folder))
      report.fail(subject, "not writable by user " + userName() + " (exchange files, indice.txt)");
    else report.ok(subject, "it and its Log/ are writable by user " + userName());
    return;
  }
  if (!platform::mayWriteFolder(folder))
    report.fail(subject, "not writable by user " + userName() + ": Log/ cannot be created, the daily log would be lost");
  else report.ok(subject, "writable by user " + userName() + " (Log/ is created at the first start)");
}

// The program apart from its data: a service working in its program's own folder may put there
// what an administrator's run of the program then loads.
void checkLayout(Report& report) {
  const std::string exe = executablePath();
  const size_t slash = exe.find_last_of(platform::pathSeparators());
  if (slash == std::string::npos) return;
  const std::string cost = platform::sharedFolderCost(exe.substr(0, slash + 1), getAppPath());
  if (!cost.empty()) report.warn("layout", cost);
}

void checkSteps(const RParametroSistema& p, Report& report) {
  const auto onOff = [](bool on) { return on ? "on" : "off"; };
  const std::string text = std::string("import ") + onOff(importOn(p)) + ", eForms download " + onOff(eformsOn(p)) +
                           ", DF-e download " + onOff(dfeOn(p));
  if (importOn(p) || eformsOn(p) || dfeOn(p)) report.ok("steps", text);
  else report.warn("steps", text + ": the service would run and do nothing");
}

// ---- folders --------------------------------------------------------------------------------

std::string ageText(std::time_t since) {
  const long seconds = static_cast<long>(std::difftime(std::time(nullptr), since));
  if (seconds < 3600) return std::to_string(std::max(0L, seconds / 60)) + " minute(s)";
  if (seconds < 86400) return std::to_string(seconds / 3600) + " hour(s)";
  return std::to_string(seconds / 86400) + " day(s)";
}

int countFilesBelow(const std::string& folder) {
  // Links are not followed: ERRO/OLD hold what the import moved there, nothing else counts.
  int count = 0;
  platform::FolderReader reader(folder);
  std::string name;
  platform::EntryKind kind;
  while (reader.next(name, kind)) {
    if (kind == platform::EntryKind::Regular) ++count;
    else if (kind == platform::EntryKind::Folder) count += countFilesBelow(withTrailingSeparator(folder) + name);
  }
  return count;
}

void checkFolder(const std::string& folder, Report& report) {
  const std::string subject = "folder " + folder;
  const platform::EntryStatus st = platform::followedStatus(folder);
  if (st.error != 0) {
    report.fail(subject, "does not exist");
    return;
  }
  if (st.kind != platform::EntryKind::Folder) {
    report.fail(subject, "is not a folder");
    return;
  }
  // Judged with this process's effective user, the one the service runs as.
  if (!platform::mayReadFolder(folder)) {
    report.fail(subject, "not readable by user " + userName());
    return;
  }
  if (!platform::mayWriteFolder(folder)) {
    report.fail(subject, "not writable by user " + userName() + " (documents cannot be written nor archived)");
    return;
  }
  // The flush that makes an archived document's new name durable, tried as the service tries it.
  if (platform::flushFolder(folder) == platform::kFolderFlushRefused)
    report.warn(subject, "the system refuses user " + userName() +
                             " to flush the folder: new names are kept on a power cut only as far as the file "
                             "system's journal keeps them (Windows: a handle needs to make files in it and write its "
                             "attributes; /INSTALL gives the service's account that)");
  int waiting = 0;
  std::time_t oldest = 0;
  FileListing listing(folder + "*_*.xml");
  for (std::string name; listing.next(name);) {
    ++waiting;
    const platform::EntryStatus f = platform::entryStatus(folder + name);
    const auto modified = static_cast<std::time_t>(f.modified.seconds);
    if (f.error == 0 && (oldest == 0 || modified < oldest)) oldest = modified;
  }
  const std::string month = archiveMonthFolder(nowLocal());
  std::string text = "readable and writable by user " + userName() + "; " + std::to_string(waiting) +
                     " file(s) waiting (*_*.xml)";
  if (waiting > 0) text += ", the oldest " + ageText(oldest) + " old";
  text += "; this month " + std::to_string(countFilesBelow(folder + month + "ERRO")) + " in " + month + "ERRO, " +
          std::to_string(countFilesBelow(folder + month + "OLD")) + " in " + month + "OLD";
  report.ok(subject, text);
}

void checkFolders(const Configuration& c, Report& report) {
  const RParametroSistema& p = c.p;
  if (!importOn(p) && !eformsOn(p) && !dfeOn(p)) return;
  std::vector<std::string> folders;
  const auto add = [&folders](const std::string& f) {
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
  };
  const std::vector<std::string> listed = TDM_INTEGRADOR::importFolders(c.folderLines);
  if (c.foldersFile) {
    const size_t blank = c.folderLines.size() - listed.size();
    if (listed.empty()) report.warn("Folders.txt", "lists no folder: PathRetornoERP is the import folder");
    else report.ok("Folders.txt", std::to_string(listed.size()) + " folder(s)" +
                                      (blank ? " (" + std::to_string(blank) + " blank line(s) skipped)" : ""));
  }
  // Downloads go to PathRetornoERP in the first cycle, then to the import's last folder.
  if (eformsOn(p) || dfeOn(p) || listed.empty()) add(p.PathRetornoERP);
  if (importOn(p)) {
    for (const std::string& f : listed) add(f);
  } else if (!listed.empty() && (eformsOn(p) || dfeOn(p))) {
    add(listed.back());
  }
  for (const std::string& f : folders) checkFolder(f, report);
}

// The service name this folder's configuration gives: the one /INSTALL registers and the log's
// first entry names; an SrvID that makes no valid name keeps the service from installing or starting.
void checkServiceName(Report& report) {
  const std::string name = TsrvIntegradorNDD::serviceName();
  if (TsrvIntegradorNDD::isValidIdent(name)) report.ok("service name", name);
  else report.fail("service name", TsrvIntegradorNDD::invalidNameMessage(name));
  platform::ServiceDefinition definition;
  definition.name = name;
  definition.executable = executablePath();
  definition.dir = getAppPath();
  try {
    for (const platform::OtherRegistration& other : platform::otherRegistrationsOf(definition))
      report.warn("service " + other.name, "another registration of this folder (" + other.state + ", starting " +
                                               other.command + "): two services on one folder; /INSTALL removes it");
  } catch (const std::exception& e) {
    report.warn("other registrations", std::string("not known: ") + e.what());
  }
}

// The installed service may write only where its manager lets it: the unit's ReadWritePaths, named
// when /INSTALL wrote it; on Windows, the folders whose access rules let its own account write. A
// folder added to the configuration since is read-only for the service until /INSTALL runs again.
// Said only when this instance's service is installed.
void checkUnit(Report& report) {
  const std::string name = TsrvIntegradorNDD::serviceName();
  if (!TsrvIntegradorNDD::isValidIdent(name)) return;  // said by checkServiceName
  const std::optional<platform::InstalledService> installed = platform::installedService(name);
  if (!installed) return;
  // A unit names the folders; an account is named by the service control manager.
  const bool unit = installed->account.empty();
  const std::string subject = unit ? "unit " + installed->where : installed->where;
  if (!installed->readable) {
    report.warn(subject, "cannot be read by user " + userName());
    return;
  }
  if (!installed->confined) {
    if (!unit) report.ok(subject, "runs as " + installed->account + ": where it may write is not checked");
    return;
  }
  std::vector<std::string> folders = {getAppPath()};
  for (const std::string& f : configuredFolders()) folders.push_back(f);
  std::string missing;
  for (const std::string& f : folders) {
    if (platform::mayWriteInto(*installed, f)) continue;
    missing += (missing.empty() ? "" : ", ") + platform::absolutePath(f);  // in the system's own spelling
  }
  const std::string counted = "the service folder and the " + std::to_string(folders.size() - 1) +
                              " configured folder(s)";
  if (unit) {
    if (missing.empty()) report.ok(subject, "ReadWritePaths holds " + counted);
    else report.warn(subject, "ReadWritePaths lacks " + missing +
                                  ": the service cannot write there; run /INSTALL again to rewrite the unit");
  } else {
    if (missing.empty()) report.ok(subject, "account " + installed->account + " may write into " + counted);
    else report.warn(subject, "account " + installed->account + " may not write into " + missing +
                                  ": run /INSTALL again to give it access (or icacls)");
    // The files of passwords: the service's alone, and readable by it (never taken for empty).
    for (const char* secret : {"Parametros.ini", kCredentialFileName}) {
      const std::string path = getAppPath() + secret;
      if (platform::entryStatus(path).kind != platform::EntryKind::Regular) continue;
      if (const std::string exposed = platform::secretExposure(path); !exposed.empty())
        report.warn(secret, path + " is " + exposed);
      if (!platform::mayRead(*installed, path))
        report.warn(secret, path + ": the service cannot read it (account " + installed->account +
                                "); run /INSTALL again, or oracle-credentials for oraSenhas.txt");
    }
  }
}

// ---- database -------------------------------------------------------------------------------

// The event tables the import writes, as its statements name them under OraclePrefixo.
std::vector<std::string> eventTables(const RParametroSistema& p) {
  const std::string prefix(eventTablePrefix(oracleBackOffice(p), p.OraclePrefixo));
  return {prefix + kEventoNFCe.name, prefix + kEventoSAT.name};
}

// Whether `table` answers a select, with the error when it does not (the transaction a failed
// statement spoils is rolled back).
bool readable(Session& session, const std::string& table, std::string& error) {
  try {
    session.openQuery("select 1 from " + table + " where 1 = 0");
    return true;
  } catch (const std::exception& e) {
    error = errorText(e);
    try {
      session.rollback();
    } catch (...) {
    }
    return false;
  }
}

// The tables the import only reads, one line each: the PDV events table and the sale tables the
// cancellation readers search, as their statements name them. One that cannot be read is a WARN
// (the import goes on without what it finds there); so is a sale table other than the table the
// import stores sales in (OraclePrefixo 2 on Oracle): a sale stored by this import is never found
// there, so its cancellation waits until it goes to OLD.
void checkReadTables(Session& session, const RParametroSistema& p, Report& report) {
  const bool oracle = oracleBackOffice(p);
  const std::string pdv = EventStore::pdvEventsTable(p.OraclePrefixo);
  std::string error;
  if (readable(session, pdv, error)) {
    report.ok("PDV events table", pdv + " can be read");
  } else {
    report.warn("PDV events table", pdv + " cannot be read: " + error +
                                        " (a voiding whose file name does not give its point of sale looks it up there)");
  }
  const std::string prefix(eventTablePrefix(oracle, p.OraclePrefixo));
  const struct {
    const char* subject;
    const SaleLookup& lookup;
    std::string stored;
  } sales[] = {{"sale table of SAT cancellations", kSatSaleLookup, prefix + kEventoSAT.name},
               {"sale table of NFC-e cancellations", kNFCeSaleLookup, prefix + kEventoNFCe.name}};
  for (const auto& sale : sales) {
    const std::string table = saleLookupTable(sale.lookup, oracle, p.OraclePrefixo);
    if (!readable(session, table, error)) {
      report.warn(sale.subject, table + " cannot be read: " + error +
                                    " (a cancellation is stored only once its sale is found there)");
    } else if (!sameTextAscii(table, sale.stored)) {
      report.warn(sale.subject, "cancellations look their sale up in " + table + ", while the import stores sales in " +
                                    sale.stored + " (OraclePrefixo " + std::to_string(p.OraclePrefixo) +
                                    "): a sale this import stored is not found there");
    } else {
      report.ok(sale.subject, table + " can be read");
    }
  }
}

void checkTables(Session& session, const std::vector<std::string>& tables, const std::string& subject,
                 Report& report) {
  std::vector<std::string> missing;
  std::string firstError;
  for (const std::string& table : tables) {
    std::string error;
    if (readable(session, table, error)) continue;
    missing.push_back(table);
    if (firstError.empty()) firstError = error;
  }
  std::string names;
  for (const std::string& t : tables) names += (names.empty() ? "" : ", ") + t;
  if (missing.empty()) {
    report.ok(subject, names + " can be read");
    return;
  }
  std::string list;
  for (const std::string& t : missing) list += (list.empty() ? "" : ", ") + t;
  report.fail(subject, "cannot read " + list + ": " + firstError);
}

void checkFirebird(const RParametroSistema& p, Report& report) {
  const FirebirdLogin login = firebirdLogin(p);
  const std::string subject = login.embedded ? "database Firebird (embedded)" : "database Firebird";
  if (!login.embedded) {
    TcpProbe probe;
    try {
      probe.connect(p.IPServidorTirvel, p.FirebirdPorta, kFirebirdProbeTimeoutMs);
    } catch (const platform::ConnectError& e) {
      report.fail(subject, unreachableText(e, p.IPServidorTirvel, p.FirebirdPorta, kFirebirdProbeTimeoutMs));
      return;
    }
    report.ok(subject, p.IPServidorTirvel + " port " + std::to_string(p.FirebirdPorta) + " answers");
  }
  FirebirdSession session;
  try {
    session.open(login);
  } catch (const std::exception& e) {
    report.fail(subject, "cannot open " + login.database + " as " + login.user + ": " + errorText(e) +
                             (login.embedded ? " (an embedded database is open by one process at a time: while the "
                                               "service runs, it holds the file)"
                                             : ""));
    return;
  }
  report.ok(subject, "opened " + login.database + " as " + login.user);
  checkTables(session, eventTables(p), "event tables", report);
  checkReadTables(session, p, report);
  session.disconnect();
}

void checkCredentialFile(const std::string& path, Report& report) {
  const std::string subject = "Oracle credential file";
  const platform::EntryStatus st = platform::entryStatus(path);
  if (st.error != 0) {
    report.fail(subject, path + " not found (only SenhaPadrao would be tried)");
    return;
  }
  if (st.kind != platform::EntryKind::Regular) {
    report.fail(subject, path + " is not a regular file");
    return;
  }
  bool ownerOnly = false;
  if (platform::isOwnerOnly(path, ownerOnly) != 0 || !ownerOnly) {
    report.fail(subject, path + " is readable by others than its owner: " + platform::ownerOnlyRemedy());
    return;
  }
  const CredentialList list = readCredentialList(path);
  if (!list.key) {
    report.fail(subject, path + " has no valid KEY line");
    return;
  }
  int filled = 0;
  int undecipherable = 0;
  for (const auto& [name, value] : list.entries) {
    if (value.empty()) continue;
    ++filled;
    if (list.decrypt(value).empty()) ++undecipherable;
  }
  if (undecipherable > 0) {
    report.fail(subject, path + ": " + std::to_string(undecipherable) + " of " + std::to_string(filled) +
                             " entries do not decipher with its KEY");
    return;
  }
  report.ok(subject, path + " is owner-only; " + std::to_string(filled) + " entries decipher");
}

// One logon as the service makes it; for the application user, with the password the service
// tries first (the entry of indice.txt, else SenhaPadrao). No credential walk: a check must not
// rewrite indice.txt nor spend an account's failed-logon allowance.
std::unique_ptr<OracleSession> checkOracleLogon(const RParametroSistema& p, Report& report) {
  const bool appUser = p.OracleSenhaCriptografada == 1;
  OracleLogon logon = appUser ? appUserOracleLogon(p) : plainOracleLogon(p);
  std::string which = "user " + logon.user;
  if (appUser) {
    const CredentialList list = readCredentialList(getAppPath() + kCredentialFileName);
    const int32_t n = readCredentialIndexFile(getAppPath() + "indice.txt");
    const std::string stored = list.value("APPUSER." + std::to_string(n));
    logon.password = stored.empty() ? p.OracleSenhaPadrao : list.decrypt(stored);
    which += stored.empty() ? " with SenhaPadrao" : " with entry APPUSER." + std::to_string(n);
  }
  auto session = makeOracleSession();
  try {
    session->logon(logon);
  } catch (const std::exception& e) {
    report.fail("database Oracle", "logon to " + logon.serverText() + " as " + which + " failed: " + errorText(e));
    return nullptr;
  }
  report.ok("database Oracle", "logged on to " + logon.serverText() + " as " + which);
  return session;
}

void checkDatabase(const RParametroSistema& p, Report& report) {
  const bool needsOracle = (importOn(p) && oracleBackOffice(p)) || (dfeOn(p) && dfeReadsUnits(p));
  if (importOn(p) && !oracleBackOffice(p)) checkFirebird(p, report);
  if (!needsOracle) return;
  if (p.OracleSenhaCriptografada == 1) checkCredentialFile(getAppPath() + kCredentialFileName, report);
  const auto session = checkOracleLogon(p, report);
  if (!session) return;
  if (importOn(p) && oracleBackOffice(p)) {
    checkTables(*session, eventTables(p), "event tables", report);
    checkReadTables(*session, p, report);
  }
  if (dfeOn(p) && dfeReadsUnits(p)) checkTables(*session, {"tund_unidade"}, "units table (DF-e CNPJ list)", report);
  session->disconnect();
}

// ---- web services ---------------------------------------------------------------------------

void checkWebService(const std::string& step, const std::string& url, const std::string& caFile,
                     int32_t connectTimeout, int32_t timeout, Report& report) {
  const std::string scheme = asciiUpper(url.substr(0, 8));
  const bool https = scheme.rfind("HTTPS://", 0) == 0;
  if (!https && scheme.rfind("HTTP://", 0) != 0) {
    report.fail(step + " Url", url.empty() ? "empty" : "\"" + url + "\" is not an http:// or https:// address");
    return;
  }
  int openError = 0;
  if (!caFile.empty() &&
      !platform::OpenFile::forReading(caFile, openError, platform::OpenFile::Links::Follow).isOpen()) {
    report.fail(step + " CertificadoCA", caFile + " cannot be read by user " + userName());
    return;
  }
  const HttpSettings settings = makeHttpSettings(caFile, connectTimeout, timeout);
  try {
    // A GET of the address calls no operation: no document leaves a queue.
    const HttpResponse answer = httpGet(url, settings);
    report.ok(step + " connection", url + " reached at " + answer.peerAddress +
                                         (https ? ", certificate checked against " +
                                                      (caFile.empty() ? std::string("the system's CA store") : caFile)
                                                : std::string()));
    report.ok(step + " service", "answers HTTP " + std::to_string(answer.status));
  } catch (const TransportError& e) {
    using Stage = TransportError::Stage;
    switch (e.stage()) {
      case Stage::Resolve:
        report.fail(step + " host", "the name in " + url + " does not resolve: " + e.what());
        break;
      case Stage::Connect:
        report.fail(step + " connection", "no connection to " + url + " within " +
                                              std::to_string(settings.connectTimeoutSeconds) + " s: " + e.what());
        break;
      case Stage::Tls:
        report.fail(step + " TLS", url + ": " + e.what() +
                                       (caFile.empty() ? " (checked against the system's CA store)"
                                                       : " (checked against " + caFile + ")"));
        break;
      case Stage::Other:
        report.fail(step + " service", url + " gave no HTTP answer: " + e.what());
        break;
    }
  }
}

void checkWebServices(const RParametroSistema& p, Report& report) {
  if (eformsOn(p))
    checkWebService("eForms", p.NDDUrl, p.NDDCertificadoCA, p.NDDTimeoutConexao, p.NDDTimeout, report);
  if (dfeOn(p)) {
    if (p.DfeUrl.empty()) report.fail("DF-e Url", "empty");
    else checkWebService("DF-e", p.DfeUrl + kTaxReceiptPath, p.DfeCertificadoCA, p.DfeTimeoutConexao, p.DfeTimeout,
                         report);
  }
}

}  // namespace

int runOperatorCheck(std::ostream& out) {
  Report report(out);
  try {
    out << "srvIntegradorNDD --check in " << getAppPath() << " as user " << userName() << "\n";
    const Configuration c = readConfiguration();
    checkParameters(c, report);
    checkServiceName(report);
    checkServiceFolder(report);
    checkLayout(report);
    checkSteps(c.p, report);
    checkFolders(c, report);
    checkUnit(report);
    checkDatabase(c.p, report);
    checkWebServices(c.p, report);
  } catch (const std::exception& e) {
    report.fail("check", std::string("stopped: ") + e.what());
  }
  out << (report.failures() == 0 ? "All checks passed.\n"
                                 : std::to_string(report.failures()) + " check(s) failed.\n");
  out.flush();
  return report.failures() == 0 ? 0 : 1;
}

}  // namespace integrador
