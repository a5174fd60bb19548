#include "nfce_document.h"

#include <cstdio>

namespace bench {
namespace {

struct Item {
  const char* ean;
  const char* name;
  const char* ncm;
  double quantity;
  double price;
};

constexpr Item kItems[10] = {
    {"7891000100103", "PAO FRANCES KG", "19059090", 0.350, 15.90},
    {"7894900011517", "REFRIGERANTE COLA 2L", "22021000", 1, 8.49},
    {"7891910000197", "ACUCAR REFINADO 1KG", "17019900", 2, 4.79},
    {"7896005800027", "CAFE TORRADO 500G", "09012100", 1, 17.90},
    {"7891000053508", "LEITE CONDENSADO 395G", "04029900", 3, 6.29},
    {"7896036090244", "ARROZ TIPO 1 5KG", "10063021", 1, 27.50},
    {"7896102501874", "FEIJAO CARIOCA 1KG", "07133399", 2, 8.99},
    {"7891150037465", "SABAO EM PO 1KG", "34022000", 1, 14.35},
    {"7891024134702", "CREME DENTAL 90G", "33061000", 2, 3.99},
    {"7622210194046", "BISCOITO RECHEADO", "19053100", 4, 2.89},
};

int checkDigit(const std::string& key43) {
  int weight = 2, sum = 0;
  for (auto it = key43.rbegin(); it != key43.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  const int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

GeneratedNFCe makeNFCe(int index) {
  const int number = 100000 + index;
  const int random = 10000000 + (index * 7919) % 89999999;
  const int unit = 1 + index % 40;
  const int till = 1 + index % 8;
  const std::string serial = format("PDV%04d", till);
  std::string key = format("35240512345678000190650010%09d1%08d", number, random);
  const int dv = checkDigit(key);
  key += static_cast<char>('0' + dv);
  const std::string protocol = format("1352400%08d", number);

  std::string x;
  x.reserve(7000);
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">\n";
  x += "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe" + key + "\">\n";
  x += format("<ide><cUF>35</cUF><cNF>%08d</cNF><natOp>VENDA</natOp><mod>65</mod><serie>1</serie><nNF>%d</nNF>"
              "<dhEmi>2024-05-17T10:20:30-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG>"
              "<tpImp>4</tpImp><tpEmis>1</tpEmis><cDV>%d</cDV><tpAmb>1</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal>"
              "<indPres>1</indPres><procEmi>0</procEmi><verProc>PDV 7.2</verProc></ide>\n",
              random, number, dv);
  x += "<emit><CNPJ>12345678000190</CNPJ><xNome>Supermercado S\xC3\xA3o Jo\xC3\xA3o Ltda</xNome><enderEmit><xLgr>Rua das "
       "Ac\xC3\xA1" "cias</xLgr><nro>100</nro><xBairro>Centro</xBairro><cMun>3550308</cMun><xMun>S\xC3\xA3o Paulo</xMun>"
       "<UF>SP</UF><CEP>01001000</CEP></enderEmit><IE>123456789110</IE><CRT>1</CRT></emit>\n";
  double total = 0;
  for (int i = 0; i < 10; ++i) {
    const Item& it = kItems[i];
    const double value = static_cast<int>(it.quantity * it.price * 100 + 0.5) / 100.0;
    total += value;
    x += format("<det nItem=\"%d\"><prod><cProd>%05d</cProd><cEAN>%s</cEAN><xProd>%s</xProd><NCM>%s</NCM>"
                "<CFOP>5102</CFOP><uCom>UN</uCom><qCom>%.4f</qCom><vUnCom>%.2f</vUnCom><vProd>%.2f</vProd>"
                "<cEANTrib>%s</cEANTrib><uTrib>UN</uTrib><qTrib>%.4f</qTrib><vUnTrib>%.2f</vUnTrib><indTot>1</indTot>"
                "</prod><imposto><ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS><PIS><PISNT>"
                "<CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS></imposto></det>\n",
                i + 1, i + 1, it.ean, it.name, it.ncm, it.quantity, it.price, value, it.ean, it.quantity, it.price);
  }
  x += format("<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vProd>%.2f</vProd><vDesc>0.00</vDesc>"
              "<vNF>%.2f</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp>"
              "<pag><detPag><tPag>01</tPag><vPag>%.2f</vPag></detPag></pag>\n",
              total, total, total);
  x += format("<infAdic><infCpl>Obrigado pela prefer\xC3\xAAncia!</infCpl>"
              "<obsCont xCampo=\"UNIDADE\"><xTexto>%d</xTexto></obsCont>"
              "<obsCont xCampo=\"SERIAL\"><xTexto>%s</xTexto></obsCont>"
              "<obsCont xCampo=\"CAIXA\"><xTexto>%d</xTexto></obsCont>"
              "<obsCont xCampo=\"MOVIMENTO\"><xTexto>17/05/2024</xTexto></obsCont></infAdic>\n",
              unit, serial.c_str(), till);
  x += "</infNFe></NFe>\n";
  x += "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFCE_PL_009_V400</verAplic><chNFe>" + key +
       "</chNFe><dhRecbto>2024-05-17T10:20:35-03:00</dhRecbto><nProt>" + protocol +
       "</nProt><digVal>q0lKk2b1kQj6bX7w0S3x5dY9Xk8=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da "
       "NF-e</xMotivo></infProt></protNFe>\n</nfeProc>\n";

  GeneratedNFCe doc;
  doc.fileName = key + "_env.xml";
  doc.xml = std::move(x);
  integrador::RNFCe& r = doc.row;
  r.Unidade = unit;
  r.Serial = serial;
  r.Serie = 1;
  r.Numero = number;
  r.Status = 100;
  r.Protocolo = protocol;
  r.ProtocoloTime = integrador::makeDateTime(2024, 5, 17, 10, 20, 35);
  r.Chave = key;
  r.CodigoUF = 35;
  r.Mes = 5;
  r.Ano = 24;
  r.Modelo = 65;
  r.Digito = dv;
  r.Aleatorio = random;
  r.Versao = "4.00";
  r.Caixa = till;
  r.Data = integrador::makeDate(2024, 5, 17);
  r.Motivo = "Autorizado o uso da NF-e";
  r.Hora = "10:20:30";
  r.Coo = random;
  return doc;
}

}  // namespace bench
