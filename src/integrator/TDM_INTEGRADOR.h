// The integrator: the one object that owns the configuration, the database sessions, the working
// lists and the cycle timer, and whose methods are every operation of the system.
//
// Life: created by the service host (reads Folders.txt and Agents.txt, creates the log folder),
// `start` reads the parameters and runs the first cycle before returning, the service's polling
// loop runs `TimerSystemTimer` whenever `TimerSystem.due()`, `stop` ends the run, then the host
// destroys it. Everything runs on the service thread; nothing is locked.
//
// The methods are defined in the folder of their subsystem: the cycle, parameters and lists in
// src/integrator, the connections and the event store in src/database, the eForms download in
// src/eforms, the DF-e download in src/dfe, the import in src/erpimport.
//
// Errors: the steps raise std::exception subclasses; TimerSystemTimer catches and logs them per
// step. `start` lets an error of the parameter read through to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "database/firebird_session.h"
#include "database/oracle_session.h"
#include "database/records.h"
#include "database/session.h"
#include "database/tcp_probe.h"
#include "dfe/dfe_summary.h"
#include "eforms/eforms_summary.h"
#include "erpimport/import_batch.h"
#include "erpimport/import_summary.h"
#include "integrator/database_logons.h"
#include "integrator/parameters.h"
#include "integrator/timer.h"

namespace integrador {

class IniFile;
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
  TDM_INTEGRADOR();  // DataModuleCreate
  virtual ~TDM_INTEGRADOR();  // DataModuleDestroy
  TDM_INTEGRADOR(const TDM_INTEGRADOR&) = delete;
  TDM_INTEGRADOR& operator=(const TDM_INTEGRADOR&) = delete;

  // ---- cycle (src/integrator/integrator.cpp) ----
  void start();
  void stop();
  void TimerSystemTimer();
  static std::string getAppPath();
  static void ensureLogFolder();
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
  virtual void executeDownloadXML();        // src/eforms
  virtual void executeDownloadXMLTIRdfe();  // src/dfe
  virtual void doImportERP();               // src/erpimport

  // ---- database (src/database) ----
  // Connections (connection.cpp). Each connect logs its own failure and answers false; none
  // throws. `connectDatabase` picks Oracle when BD is exactly "ORACLE", Firebird otherwise.
  bool connectDatabase();
  bool connectFirebird();
  bool connectOracle();
  void closeConnections();  // DBSRV, then DBSRVFB; errors ignored

  // Oracle logon as the application user through the credential list (credential_walk.cpp).
  bool connectOracleAppUser(OracleSession& session);
  int32_t readCredentialIndex();                     // indice.txt, or -1
  void saveCredentialIndex(const std::string& text);  // replaces indice.txt

  // SQL dialect of the configured database (sql_execution.cpp).
  bool isOracle() const;  // BD is exactly "ORACLE"
  std::string dateToSQL(const TDateTime& value) const;
  std::string dateTimeToSQL(const TDateTime& value) const;
  std::string adjustTablePrefix(const std::string& sql) const;  // by OraclePrefixo
  // The session of the configured database (DBSRV or DBSRVFB).
  Session& configuredSession();
  // The Oracle session whatever BD says (the units query).
  Session& oracleSession();
  // Runs one statement and commits it on the configured session. On failure: rolls back that
  // session's transaction, logs "SQL ERRO>" + statement and rethrows. While the import's batch
  // is open (FImportBatch), the statement joins the batch's transaction instead, uncommitted,
  // behind its file's savepoint; a failure is logged the same way and undone by the file's trap.
  void executeSQL(const std::string& statement);

  // Fiscal event store (event_store.cpp). Nothing is caught here: errors reach the caller.
  bool existsEventoSAT(const RCFe& cfe);
  void insertEventoSAT(const RCFe& cfe);
  bool existsEventoNFCe(const RNFCe& nfce);
  void insertEventoNFCe(const RNFCe& nfce);
  RPDVEvento getPDVEvento(const std::string& cnpj, const TDateTime& movimento, int32_t serie, int32_t modelo);

  TcpProbe clsRemoteConnection;                          // reachability probe of the Firebird host
  FirebirdSession DBSRVFB;                               // Firebird session
  std::unique_ptr<OracleSession> DBSRV = makeOracleSession();  // Oracle session (ODBC)
  // The pause after a failed Oracle logon that was no password rejection (the service thread
  // waits 30 seconds); tests replace it.
  std::function<void(int milliseconds)> FSleep;

  // ---- eForms download (src/eforms) ----
  // One request, its documents written and acknowledged; adds to the step's summary. Throws.
  void downloadXMLBatch(EformsSummary& summary);

  // ---- DF-e download (src/dfe) ----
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

  // ---- ERP import (src/erpimport) ----
  using TArrayString = std::vector<std::string>;

  // Import cycle (import_cycle.cpp): the step, one folder's scan, the sweep of old files, and
  // the kind of the document loaded last: 0 NF-e family, 1 SAT CF-e, 2 unreadable.
  void importFolder();
  void sweepOldFiles();
  int getXMLKind() const;
  // One file of the folder in PathRetornoERP, with the folder's working records: its rows
  // inserted into the open batch, and whether it is to be archived once the batch is committed
  // (an unreadable file is moved to ERRO at once, when old enough). Throws.
  ImportBatch::File importFile(const std::string& fileName, RNFCe& nfce, RCFe& cfe, ArNFCe& nfces);
  // A "procInutNFe.xml" file: its entries stored, the file to be archived; failures caught and
  // logged, the file's rows undone.
  ImportBatch::File importVoidedInterval(const std::string& fileName, ArNFCe& nfces);
  // Commits the batch, then archives its files; a failed commit is logged and its files stay.
  // Throws only when the connection is gone.
  void settleImportBatch(ImportBatch& batch);
  void archiveFiles(const std::vector<ImportBatch::File>& files);
  // When the batch is due (test hook: tests make it small).
  ImportBatchLimits FImportBatchLimits;
  // The import's open batch while a folder is scanned, which executeSQL writes into; null
  // otherwise (the benchmark sets its own to measure the batched statements alone).
  ImportBatch* FImportBatch = nullptr;
  // The three messages of a failed folder or file: folder + ": " + error, the file, the step.
  void logImportError(const std::string& folder, const std::string& error);
  // After a database error: true when the configured connection no longer answers.
  bool databaseConnectionLost();

  // Loading and tag readers (tag_readers.cpp). loadXMLFile never throws: a file that cannot be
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

  // Document readers (read_nfce.cpp, read_cfe.cpp, read_evento_inut.cpp): fill the working
  // record from the document loaded last; conversion and database errors go to the caller.
  void readNFCe(RNFCe& nfce);
  void readCFe(RCFe& cfe);
  void readCFeCanc(RCFe& cfe);
  void readEventoNFCe(RNFCe& nfce);
  void readInutNFe(RNFCe& nfce, const std::string& fileName);
  void readInutNFeIntervalo(ArNFCe& nfces, const std::string& fileName);
  // Shared by the voiding readers: the point of sale from the file name, else from getPDVEvento;
  // the row of a homologated voiding (number nNFIni + offset; the COO given, or from the
  // justification's "COO:" when none is).
  RPDVEvento voidingPointOfSale(const RPDVEvento& fromName);
  void fillVoiding(RNFCe& nfce, const RPDVEvento& pdv, int32_t offset, std::optional<int32_t> coo);

  // File archive (archive.cpp), below PathRetornoERP; the moves take the bare file name.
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
  bool FContinue = false;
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

 private:
  ImportSummary::Folder& importCounts();
  void undoFile(ImportBatch& batch);
  void loadList(const std::string& fileName, std::vector<std::string>& list);
};

}  // namespace integrador
