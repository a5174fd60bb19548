// Memory benchmark of the two download steps: for each answer size the stand-in of tools/ (in
// this process) is loaded with authorised NFC-e documents until its answer reaches that size, and
// the real step (executeDownloadXML, executeDownloadXMLTIRdfe) runs once in a fresh process (this
// program again, in its child mode) that reports its resident size before the step and its peak
// during it. Printed per step and size: the answer's size, idle, peak, (peak - idle) / answer.
//
//   build/bin/bench_answers [--step eforms|dfe] [--document-kb K] [MB ...]   (default: both steps, 10 50 150)
//
// Documents are the import benchmark's NFC-e (about 6 KB, ten items), or with --document-kb
// padded to K KB each, so an answer holds many documents or a few big ones. The child's folders
// (the service folder with its log and exchange files, the integration folder) go under
// BENCH_ANSWERS_DIR, by default /dev/shm when it exists: every document is flushed and a DF-e
// answer is logged whole, which on a disk would cost time and measure nothing. 1 MB = 1,048,576
// octets.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/http_transport.h"
#include "common/xml_dom.h"
#include "concentrator_standin.h"
#include "dfe/json_value.h"
#include "import/nfce_document.h"
#include "support/process_memory.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "common/app_path.h"
#include "taxreceipt_standin.h"

namespace fs = std::filesystem;

namespace {

constexpr double kMB = 1024.0 * 1024.0;
const std::string kCnpj = "12345678000190";

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_answers: %s\n", message.c_str());
  std::exit(1);
}

// One document of the answers: the generated NFC-e, padded with an additional-information text
// up to `bytes` when that is larger.
struct Document {
  std::string name;  // "<access key>_env.xml"
  std::string key;
  std::string xml;
};

Document makeDocument(int index, size_t bytes) {
  bench::GeneratedNFCe nfce = bench::makeNFCe(index);
  Document d{nfce.fileName, nfce.fileName.substr(0, nfce.fileName.find('_')), std::move(nfce.xml)};
  if (d.xml.size() < bytes) {
    const std::string close = "</infNFe>";
    const size_t at = d.xml.rfind(close);
    if (at == std::string::npos) die("the generated NFC-e has no </infNFe>");
    std::string pad = "<infAdic><infCpl>";
    while (pad.size() + 21 + d.xml.size() < bytes) pad += "CUPOM DE TESTE LINHA DE OBSERVACAO ";
    pad += "</infCpl></infAdic>";
    d.xml.insert(at, pad);
  }
  return d;
}

// ---- child: one step, measured ----

struct ChildResult {
  long idleKb = 0;
  long peakKb = 0;
  int written = 0;
  int confirmed = 0;
};

ChildResult runStep(const std::string& step, const std::string& url, const std::string& work, int documents) {
  const std::string app = work + "/app/";
  const std::string integration = work + "/integration/";
  fs::create_directories(app + "Log");
  fs::create_directories(integration);
  integrador::setAppPath(app);
  integrador::TDM_INTEGRADOR::configureHeap();  // as the service's command line does
  auto dm = std::make_unique<integrador::TDM_INTEGRADOR>();
  integrador::RParametroSistema& p = dm->FParametroSistema;
  p.PathRetornoERP = integration;
  if (step == "eforms") {
    p.NDDDownloadXMLAtivo = 1;
    p.NDDUrl = url;
    p.NDDSourceId = "1";
    p.NDDEnterpriseID = "1";
    p.NDDTokenID = "bench";
    p.NDDDataLimit = documents;
    p.NDDTimeout = 1800;
  } else {
    p.DfeDownloadXMLAtivo = 1;
    p.DfeUrl = url;
    p.DfeTimeout = 1800;
    // The step re-reads its CNPJ list at every run.
    std::ofstream(app + "Parametros.ini") << "[TIRdfe]\r\nListaRaizCNPJ=\r\nListaCNPJ=" << kCnpj << "\r\n";
  }
  dm->FContinue = true;

  // What every running service has done already: the HTTP client, TLS and the XML and JSON
  // readers set up once.
  integrador::httpGet(step == "eforms" ? url : url + "/general/taxreceipt", integrador::HttpSettings{});
  integrador::parseXmlText("<a>b</a>");
  integrador::parseJsonObject(R"({"a":1})");
  ::malloc_trim(0);

  ChildResult r;
  r.idleKb = bench::statusKb("VmRSS:");
  bench::resetPeakRss();
  if (step == "eforms") {
    dm->executeDownloadXML();
    if (dm->FResumoEforms) {
      r.written = dm->FResumoEforms->written;
      r.confirmed = dm->FResumoEforms->acknowledged;
    }
  } else {
    dm->executeDownloadXMLTIRdfe();
    if (dm->FResumoDfe && !dm->FResumoDfe->cnpjs.empty()) {
      r.written = dm->FResumoDfe->cnpjs.front().written;
      r.confirmed = dm->FResumoDfe->cnpjs.front().confirmed;
    }
  }
  r.peakKb = bench::statusKb("VmHWM:");
  return r;
}

int childMain(int argc, char** argv) {
  if (argc != 6) die("child mode: --child STEP URL WORKDIR DOCUMENTS");
  const ChildResult r = runStep(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  std::printf("%ld %ld %d %d\n", r.idleKb, r.peakKb, r.written, r.confirmed);
  return 0;
}

// Runs this program in child mode; its one output line is the result.
ChildResult spawnStep(const std::string& step, const std::string& url, const std::string& work, int documents) {
  const std::string self = integrador::executablePath();
  const std::string count = std::to_string(documents);
  std::vector<const char*> args = {self.c_str(), "--child", step.c_str(), url.c_str(), work.c_str(), count.c_str(),
                                   nullptr};
  int fds[2];
  if (::pipe(fds) != 0) die("pipe");
  const pid_t child = ::fork();
  if (child < 0) die("fork");
  if (child == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(args[0], const_cast<char* const*>(args.data()));
    _exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ChildResult r;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(out.c_str(), "%ld %ld %d %d", &r.idleKb, &r.peakKb, &r.written, &r.confirmed) != 4)
    die("the " + step + " step failed (work folder " + work + ")");
  return r;
}

// ---- parent: stand-ins loaded to a size ----

// Documents until the answer carries about `target` octets of Base64 text, with `overhead` octets
// of markup per document.
std::vector<Document> documentsFor(double target, size_t documentBytes, size_t overhead) {
  std::vector<Document> docs;
  double total = 0;
  for (int i = 0; total < target; ++i) {
    docs.push_back(makeDocument(i, documentBytes));
    total += static_cast<double>((docs.back().xml.size() + 2) / 3 * 4 + overhead);
  }
  return docs;
}

struct Row {
  std::string step;
  size_t answerBytes = 0;
  size_t documents = 0;
  ChildResult r;
};

Row benchEforms(double targetBytes, size_t documentBytes, const std::string& work) {
  standin::ConcentratorStandIn concentrator;
  concentrator.start();
  const std::vector<Document> docs = documentsFor(targetBytes, documentBytes, 200);
  for (const Document& d : docs) concentrator.enqueue({d.name, d.xml, "", false});
  Row row{"eForms", 0, docs.size(), spawnStep("eforms", concentrator.endpoint(), work, static_cast<int>(docs.size()))};
  row.answerBytes = concentrator.lastAnswerBytes("103");
  if (!concentrator.queue().empty()) die("eForms: documents left at the concentrator");
  return row;
}

Row benchDfe(double targetBytes, size_t documentBytes, const std::string& work) {
  standin::TaxReceiptStandIn service;
  service.start();
  const std::vector<Document> docs = documentsFor(targetBytes, documentBytes, 330);
  for (const Document& d : docs) service.addPending(standin::dfeDocument(kCnpj, d.key, "0", d.xml));
  Row row{"DF-e", 0, docs.size(), spawnStep("dfe", service.baseAddress(), work, static_cast<int>(docs.size()))};
  row.answerBytes = service.lastAnswerBytes("get_pendents");
  if (!service.pending().empty()) die("DF-e: documents left pending at the service");
  return row;
}

std::string workFolder() {
  const char* env = std::getenv("BENCH_ANSWERS_DIR");
  const fs::path base = env != nullptr && *env != '\0' ? fs::path(env)
                        : fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                       : fs::temp_directory_path();
  return (base / ("bench-answers-" + std::to_string(::getpid()))).string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--child") return childMain(argc, argv);

  std::vector<std::string> steps = {"eforms", "dfe"};
  std::vector<double> sizes;
  size_t documentBytes = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--step" && i + 1 < argc) {
      steps = {argv[++i]};
      if (steps[0] != "eforms" && steps[0] != "dfe") die("--step takes eforms or dfe");
    } else if (arg == "--document-kb" && i + 1 < argc) {
      documentBytes = static_cast<size_t>(std::atof(argv[++i]) * 1024);
    } else if (std::atof(arg.c_str()) > 0) {
      sizes.push_back(std::atof(arg.c_str()));
    } else {
      std::fprintf(stderr, "usage: %s [--step eforms|dfe] [--document-kb K] [MB ...]   (default: both, 10 50 150)\n",
                   argv[0]);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {10, 50, 150};

  std::printf("%-7s %10s %10s %10s %10s %8s   %s\n", "step", "answer MB", "documents", "idle MB", "peak MB",
              "ratio", "(peak - idle) / answer");
  for (const std::string& step : steps) {
    for (double mb : sizes) {
      const std::string work = workFolder();
      const Row row = step == "eforms" ? benchEforms(mb * kMB, documentBytes, work)
                                       : benchDfe(mb * kMB, documentBytes, work);
      std::error_code ec;
      fs::remove_all(work, ec);
      if (row.r.written != static_cast<int>(row.documents) || row.r.confirmed != static_cast<int>(row.documents))
        die(row.step + ": " + std::to_string(row.r.written) + " written, " + std::to_string(row.r.confirmed) +
            " confirmed of " + std::to_string(row.documents));
      const double answer = static_cast<double>(row.answerBytes) / kMB;
      const double idle = static_cast<double>(row.r.idleKb) / 1024.0;
      const double peak = static_cast<double>(row.r.peakKb) / 1024.0;
      std::printf("%-7s %10.1f %10zu %10.1f %10.1f %8.2f\n", row.step.c_str(), answer, row.documents, idle, peak,
                  (peak - idle) / answer);
      std::fflush(stdout);
    }
  }
  return 0;
}
