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
#include <memory>
#include <string>
#include <vector>

#include "integrator/parameters.h"
#include "integrator/timer.h"

namespace integrador {

class Session;
class IniFile;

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

  // ---- parameters (src/integrator/parameters.cpp) ----
  void readParameters(bool onlyCNPJs);

  // ---- the three cycle steps; virtual so a test can make one fail ----
  virtual void executeDownloadXML();        // src/eforms
  virtual void executeDownloadXMLTIRdfe();  // src/dfe
  virtual void doImportERP();               // src/erpimport

  // ---- database (src/database) ----
  void closeConnections();

  // ---- eForms download (src/eforms) ----

  // ---- DF-e download (src/dfe) ----
  void buildCNPJList(const IniFile& ini);
  std::string loadUnitCNPJs();

  // ---- ERP import (src/erpimport) ----

  // ---- state (public: the integrator is a plain data module; tests read it) ----
  TTimer TimerSystem;
  std::unique_ptr<Session> DBSRV;    // Oracle session
  std::unique_ptr<Session> DBSRVFB;  // Firebird session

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

 private:
  void loadList(const std::string& fileName, std::vector<std::string>& list);
};

}  // namespace integrador
