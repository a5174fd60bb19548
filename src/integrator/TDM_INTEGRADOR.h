// The integrator: the one object that owns the configuration, the database sessions, the working
// lists and the cycle timer, and whose methods are every operation of the system.
//
// Life: created by the service host (reads Folders.txt and Agents.txt, creates the log folder),
// `start` reads the parameters and runs the first cycle before returning, the service's polling
// loop runs `TimerSystemTimer` whenever `TimerSystem.due()`, `stop` ends the run, then the host
// destroys it. Everything runs on the service thread; nothing is locked.
//
// Every method is defined in src/integrator: the cycle, parameters and lists in integrator.cpp and
// parameters.cpp, and one file per subsystem (integrator_database.cpp, integrator_eforms.cpp,
// integrator_dfe.cpp, integrator_erpimport.cpp) of thin fronts over the plain functions and small
// classes of that subsystem's folder, which take what they need explicitly (a session, a folder,
// the parameter values, the environment) and never include this header.
//
// Errors: the steps raise std::exception subclasses; TimerSystemTimer catches and logs them per
// step. `start` lets an error of the parameter read through to the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/env.h"
#include "database/back_office.h"
#include "database/backends.h"
#include "database/import_batch.h"
#include "database/records.h"
#include "dfe/dfe_summary.h"
#include "eforms/eforms_summary.h"
#include "erpimport/import_summary.h"
#include "integrator/cycle_metrics.h"
#include "integrator/parameters.h"
#include "integrator/timer.h"

namespace integrador {

class DocumentReader;
class EventStore;
class FolderImport;
class TagReader;
struct DocumentLists;
struct DfeSettings;
struct EformsSettings;
class IniFile;
class TcpProbe;
struct RetornoDfe;

// Date and time patterns used by the readers, the log and the SQL literals.
struct TFormatoData {
  std::string locale = "pt-br";
  char dateSeparator = '/';
  char timeSeparator = ':';
  std::string shortDateFormat = "dd/mm/yyyy";
  std::string shortTimeFormat = "HH:nn:ss";
};

class TDM_INTEGRADOR {
 public:
  // DataModuleCreate. The environment (clock, sleep, application folder, log) must outlive the
  // integrator.
  explicit TDM_INTEGRADOR(Env& env = defaultEnv());
  virtual ~TDM_INTEGRADOR();  // DataModuleDestroy
  TDM_INTEGRADOR(const TDM_INTEGRADOR&) = delete;
  TDM_INTEGRADOR& operator=(const TDM_INTEGRADOR&) = delete;

  // ---- cycle (src/integrator/integrator.cpp) ----
  void start();
  void stop();
  // Ends the running cycle early; any thread may call it. The import stops before its next file
  // (the batch in work committed and archived), the eForms download before its next request, and
  // the steps not yet begun do not run; a start that follows starts nothing. `--once` serves a
  // stop request so.
  void interrupt() {
    FInterrupted = true;
    FContinue = false;
  }
  void TimerSystemTimer();
  static std::string getAppPath();
  void ensureLogFolder();  // the environment's application folder's Log/
  // The integrator's log entries go to its environment.
  void writeLog(const std::string& message, LogLevel level = LogLevel::Info) { FEnv.log(message, level); }
  static void trimWorkingSet();
  // Once per process, before the first cycle: blocks of 128 KiB and more (an answer, its tree,
  // its texts) are always mapped apart, so each goes back to the system when freed. glibc would
  // otherwise raise that threshold after freeing the first large block, and a later answer's
  // blocks would land in the heap, where freeing keeps them and growth leaves holes.
  static void configureHeap();

  // ---- parameters (src/integrator/parameters.cpp) ----
  void readParameters(bool onlyCNPJs);
  // The import folders named by the lines of Folders.txt (blank lines dropped, "/" appended).
  static std::vector<std::string> importFolders(const std::vector<std::string>& lines);

  // ---- the three cycle steps; virtual so a test can make one fail ----
  virtual void executeDownloadXML();        // integrator_eforms.cpp
  virtual void executeDownloadXMLTIRdfe();  // integrator_dfe.cpp
  virtual void doImportERP();               // integrator_erpimport.cpp

  // ---- database (integrator_database.cpp, over src/database) ----
  // Connections. Each connect logs its own failure and answers false; none
  // throws. `connectDatabase` picks Oracle when BD is exactly "ORACLE", Firebird otherwise.
  bool connectDatabase();
  bool connectFirebird();
  bool connectOracle();
  void closeConnections();  // DBSRV, then DBSRVFB; errors ignored

  // Oracle logon as the application user through the credential list (see logonAppUser).
  bool connectOracleAppUser(OracleSession& session);
  int32_t readCredentialIndex();                     // indice.txt, or -1
  void saveCredentialIndex(const std::string& text);  // replaces indice.txt

  // SQL dialect of the configured database.
  bool isOracle() const;  // BD is exactly "ORACLE"
  std::string dateToSQL(const TDateTime& value) const;
  std::string dateTimeToSQL(const TDateTime& value) const;
  std::string adjustTablePrefix(const std::string& sql) const;  // by OraclePrefixo
  // The session of the configured database (DBSRV or DBSRVFB).
  Session& configuredSession();
  // The Oracle session whatever BD says (the units query).
  Session& oracleSession();
  // Runs one statement and commits it on the configured session. On failure: rolls back that
  // session's transaction, logs "SQL ERRO>" + statement and rethrows. While FImportBatch is set,
  // the statement joins that batch's transaction instead, uncommitted (see EventStore).
  void executeSQL(const std::string& statement);

  // Fiscal event store (see EventStore). Nothing is caught here: errors reach the caller.
  bool existsEventoSAT(const RCFe& cfe);
  void insertEventoSAT(const RCFe& cfe);
  bool existsEventoNFCe(const RNFCe& nfce);
  void insertEventoNFCe(const RNFCe& nfce);
  RPDVEvento getPDVEvento(const std::string& cnpj, const TDateTime& movimento, int32_t serie, int32_t modelo);

  // The configured back office (session, dialect, OraclePrefixo), and its event store, with the
  // import's batch when one is open.
  BackOffice backOffice();
  EventStore eventStore();

  // The environment every operation reads the clock, the application folder and the log from.
  Env& FEnv;
  std::unique_ptr<TcpProbe> clsRemoteConnection;                   // reachability probe of the Firebird host
  std::unique_ptr<FirebirdDatabase> DBSRVFB = makeFirebirdSession();  // Firebird session
  std::unique_ptr<OracleSession> DBSRV = makeOracleSession();        // Oracle session (ODBC)

  // ---- eForms download (integrator_eforms.cpp, over src/eforms) ----
  // The values of section NDD the download takes (address, header values, limits).
  EformsSettings eformsSettings() const;

  // ---- DF-e download (integrator_dfe.cpp, over src/dfe) ----
  void buildCNPJList(const IniFile& ini);
  std::string loadUnitCNPJs();
  // One get_pendents call for the CNPJs (a TCNPJs); never throws, a failure gives sucesso false.
  RetornoDfe getPendentsDfe(const std::vector<std::string>& cnpjs);
  // Writes the documents of one answer and appends the index of every document handled; returns
  // how many files were written. A document with a `falha`, no content, a bad name or a file that
  // cannot be made for a reason of its own is refused (logged, neither written nor confirmed).
  int saveDfeFiles(const std::vector<std::string>& xml_recebido, const std::vector<std::string>& operacao,
                   const std::vector<std::string>& index, const std::vector<std::string>& unidade,
                   const std::vector<std::string>& caixa, const std::vector<std::string>& serial,
                   const std::vector<std::string>& falha, std::vector<std::string>& confirmations);
  // True when the service answered that it took the confirmation.
  bool updatePendentsDfe(const std::vector<std::string>& confirmations);
  // The values of section TIRdfe the download takes (address, transport).
  DfeSettings dfeSettings() const;

  // ---- ERP import (integrator_erpimport.cpp, over src/erpimport) ----
  using TArrayString = std::vector<std::string>;

  // One folder's scan (PathRetornoERP), the sweep of its old files, and the kind of the document
  // loaded last: 0 NF-e family, 1 SAT CF-e, 2 unreadable (see FolderImport).
  void importFolder();
  void sweepOldFiles();
  int getXMLKind() const;
  // When the import's batch is due (test hook: tests make it small).
  ImportBatchLimits FImportBatchLimits;
  // A batch the event store operations write into, uncommitted, when set (the benchmark sets one
  // to measure the batched statements alone); the import opens its own.
  ImportBatch* FImportBatch = nullptr;

  // Loading and tag readers (see DocumentReader). loadXMLFile never throws: a file that cannot be
  // read or parsed is logged and gives false, keeping the previous lists. The string readers
  // never throw; the integer, date and date-time readers throw EConvertError with the message
  // "Erro in get...FromTag: tag <path> nfce <file>" CR LF "<conversion error>".
  bool loadXMLFile(const std::string& fileName);
  std::string getStrFromTag(const std::string& path) const;
  std::string getStrFromAtt(const std::string& path) const;
  TArrayString getArrayFromTag(const std::string& path) const;
  int32_t getIntFromTag(const std::string& path) const;
  TDateTime getDateFromTag(const std::string& path) const;
  TDateTime getDateTimeFromTag(const std::string& path) const;
  std::string getTimeFromTag(const std::string& path) const;

  // Document readers: fill the working record from the document loaded last; conversion and
  // database errors go to the caller.
  void readNFCe(RNFCe& nfce);
  void readCFe(RCFe& cfe);
  void readCFeCanc(RCFe& cfe);
  void readEventoNFCe(RNFCe& nfce);
  void readInutNFe(RNFCe& nfce, const std::string& fileName);
  void readInutNFeIntervalo(ArNFCe& nfces, const std::string& fileName);

  // File archive below PathRetornoERP; the moves take the bare file name.
  // moveFileToBackup logs its errors and never throws; moveToErro and moveToOld throw. Each
  // returns whether the file left the folder (moveToErro keeps a file younger than QtdeDiasErro).
  static TDateTime getFileDate(const std::string& fullPath);
  bool moveFileToBackup(const std::string& fileName);
  bool moveToErro(const std::string& fileName);
  void moveToOld(const std::string& fileName);

  // Full path of the document loaded last (quoted by the tag readers' errors). The parsed tree
  // itself is released as soon as it is flattened.
  std::string FXMLFileName;

  // ---- state (public: the integrator is a plain data module; tests read it) ----
  TTimer TimerSystem;

  RParametroSistema FParametroSistema;
  TFormatoData FFormatoData;
  std::atomic<bool> FContinue{false};  // false: the cycle in work ends at its next check (interrupt)
  std::atomic<bool> FInterrupted{false};
  bool FBloqueado = false;
  bool FOracleAtivo = false;
  std::vector<std::string> FTags;
  std::vector<std::string> FAtts;
  std::string FCurrentFileName;
  std::string FCurrentAgentKey;
  std::string FLocalError;
  std::vector<std::string> FDirList;
  std::vector<std::string> FAgentList;

  // What each step did in the cycle in work: set by a step that ran (its switch on), written by
  // the cycle as one summary line after the step, so a quiet day reads differently from a dead
  // service. Empty while a step is off.
  std::optional<EformsSummary> FResumoEforms;
  std::optional<DfeSummary> FResumoDfe;
  std::optional<ImportSummary> FResumoImportacao;
  // Whether the last cycle logged an error entry (a failed step, connection, statement or file).
  bool FLastCycleLoggedError = false;
  // The service's one-line status (see cycle_status.h): handed to FOnStatus, when set, as each
  // step starts and when the cycle ends; FLastCycleStatus keeps the last cycle's.
  std::function<void(const std::string&)> FOnStatus;
  std::string FLastCycleStatus;
  // What the cycles of this process did, written to [Params] ArquivoMetricas after each cycle.
  CycleMetrics FMetrics;
  void writeMetricsFile();

 private:
  FolderImport folderImport();
  DocumentLists documentLists();
  TagReader tagReader() const;
  DocumentReader documentReader();
  void loadList(const std::string& fileName, std::vector<std::string>& list);
};

}  // namespace integrador
