// The event tables' statements as made from their descriptions: the exact texts the log has always
// shown, for each table and prefix, and the Firebird block that checks and inserts.
#include <gtest/gtest.h>

#include "database/event_tables.h"

using namespace integrador;

TEST(EventTables, TheTextsTheLogShows) {
  struct Case {
    const EventTable& table;
    const char* prefix;
    const char* check;
    const char* insert;
  } cases[] = {
      {kEventoSAT, "TFIS_",
       "select count(1) EXISTE from TFIS_EVENTO_SAT  where TFIS_UNIDADE_FK_PK = %d and TFIS_SERIAL_PK = %s and "
       "TFIS_NUMERO_CUPOM_PK = %d and TFIS_DATA_PK = %s  and TFIS_OPERACAO_PK = %s",
       "INSERT INTO TFIS_EVENTO_SAT (TFIS_UNIDADE_FK_PK, TFIS_SERIAL_PK, TFIS_NUMERO_CUPOM_PK, TFIS_DATA_PK, "
       "TFIS_HORA, TFIS_CHAVE_ACESSO, TFIS_NUMERO_NOTA, TFIS_SERIE_SAT, TFIS_INTEGRADO, TFIS_OPERACAO_PK) VALUES "
       "(%d, %s, %d, %s, %s, %s, %d, %s, %s, %s)"},
      {kEventoSAT, "TOFF_",
       "select count(1) EXISTE from TOFF_EVENTO_SAT  where TOFF_UNIDADE_FK_PK = %d and TOFF_SERIAL_PK = %s and "
       "TOFF_NUMERO_CUPOM_PK = %d and TOFF_DATA_PK = %s  and TOFF_OPERACAO_PK = %s",
       "INSERT INTO TOFF_EVENTO_SAT (TOFF_UNIDADE_FK_PK, TOFF_SERIAL_PK, TOFF_NUMERO_CUPOM_PK, TOFF_DATA_PK, "
       "TOFF_HORA, TOFF_CHAVE_ACESSO, TOFF_NUMERO_NOTA, TOFF_SERIE_SAT, TOFF_INTEGRADO, TOFF_OPERACAO_PK) VALUES "
       "(%d, %s, %d, %s, %s, %s, %d, %s, %s, %s)"},
      {kEventoNFCe, "TFIS_",
       "select count(1) EXISTE from TFIS_EVENTO_NFCE  where TFIS_NUMERO_NOTA_PK = %d and TFIS_SERIE_NOTA_PK = %d and "
       "TFIS_UNIDADE_FK_PK = %d and TFIS_SERIAL_VECF_PK = %s  and TFIS_STATUS_SEFAZ_PK = %d",
       "insert into TFIS_EVENTO_NFCE( TFIS_CHAVE_ACESSO, TFIS_NUMERO_NOTA_PK, TFIS_SERIE_NOTA_PK, TFIS_JUSTIFICATIVA, "
       "TFIS_MOTIVO, TFIS_PROTOCOLO, TFIS_PROTOCOLO_TIME, TFIS_SERIAL_VECF_PK, TFIS_CAIXA, TFIS_UNIDADE_FK_PK, "
       "TFIS_DATA, TFIS_HORA, TFIS_NUMERO_MAQUINA, TFIS_INTEGRADO, TFIS_STATUS_SEFAZ_PK, TFIS_CODIGO_UF, TFIS_MES, "
       "TFIS_ANO, TFIS_MODELO, TFIS_DIG_CONTROLE, TFIS_NUMERO_ALEATORIO, TFIS_VERSAO_XML, TFIS_COO)  values(%s, %d, "
       "%d, %s, %s, %s, %s, %s, %d, %d, %s, %s, %d, %s, %d, %d, %d, %d, %d, %d, %d, %s, %s) "},
      {kEventoNFCe, "TOFF_",
       "select count(1) EXISTE from TOFF_EVENTO_NFCE  where TOFF_NUMERO_NOTA_PK = %d and TOFF_SERIE_NOTA_PK = %d and "
       "TOFF_UNIDADE_FK_PK = %d and TOFF_SERIAL_VECF_PK = %s  and TOFF_STATUS_SEFAZ_PK = %d",
       "insert into TOFF_EVENTO_NFCE( TOFF_CHAVE_ACESSO, TOFF_NUMERO_NOTA_PK, TOFF_SERIE_NOTA_PK, TOFF_JUSTIFICATIVA, "
       "TOFF_MOTIVO, TOFF_PROTOCOLO, TOFF_PROTOCOLO_TIME, TOFF_SERIAL_VECF_PK, TOFF_CAIXA, TOFF_UNIDADE_FK_PK, "
       "TOFF_DATA, TOFF_HORA, TOFF_NUMERO_MAQUINA, TOFF_INTEGRADO, TOFF_STATUS_SEFAZ_PK, TOFF_CODIGO_UF, TOFF_MES, "
       "TOFF_ANO, TOFF_MODELO, TOFF_DIG_CONTROLE, TOFF_NUMERO_ALEATORIO, TOFF_VERSAO_XML, TOFF_COO)  values(%s, %d, "
       "%d, %s, %s, %s, %s, %s, %d, %d, %s, %s, %d, %s, %d, %d, %d, %d, %d, %d, %d, %s, %s) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + c.table.name);
    EXPECT_EQ(checkTemplate(c.table, c.prefix), c.check);
    EXPECT_EQ(insertTemplate(c.table, c.prefix), c.insert);
  }
  // The prefix: the back office's own, unless OraclePrefixo names one.
  EXPECT_EQ(eventTablePrefix(false, 2), "TFIS_");
  EXPECT_EQ(eventTablePrefix(true, 2), "TOFF_");
  for (const bool oracle : {false, true}) {
    EXPECT_EQ(eventTablePrefix(oracle, 0), "TOFF_");
    EXPECT_EQ(eventTablePrefix(oracle, 1), "TFIS_");
  }
}

TEST(EventTables, OneBlockChecksAndInserts) {
  const EventTable x{"X", {{"A", ColumnType::Integer}, {"B", ColumnType::Text}, {"C", ColumnType::Date}},
                     {{"A", ColumnType::Text}, {"D", ColumnType::Integer}, {"B", ColumnType::Text}},
                     EventTable::Spelling::Lower};
  EXPECT_EQ(insertUnlessPresentBlock(x, "T_"),
            "EXECUTE BLOCK (C1 TYPE OF COLUMN T_X.T_A = ?, C2 TYPE OF COLUMN T_X.T_B = ?, C3 TYPE OF COLUMN T_X.T_C = ?, "
            "V1 TYPE OF COLUMN T_X.T_A = ?, V2 TYPE OF COLUMN T_X.T_D = ?, V3 TYPE OF COLUMN T_X.T_B = ?) RETURNS (EXISTE "
            "INTEGER) AS BEGIN SELECT COUNT(1) FROM T_X WHERE T_A = :C1 AND T_B = :C2 AND T_C = :C3 INTO :EXISTE; IF "
            "(EXISTE = 0) THEN INSERT INTO T_X (T_A, T_D, T_B) VALUES (:V1, :V2, :V3); SUSPEND; END");
  // Several rows in one block: each row's inputs in turn, one bit of the answer per row inserted.
  const EventTable t{"T", {{"A", ColumnType::Integer}}, {{"A", ColumnType::Integer}, {"B", ColumnType::Text}},
                     EventTable::Spelling::Lower};
  EXPECT_EQ(insertUnlessPresentBlock(t, "P_", 2),
            "EXECUTE BLOCK (C1_1 TYPE OF COLUMN P_T.P_A = ?, V1_1 TYPE OF COLUMN P_T.P_A = ?, V1_2 TYPE OF COLUMN "
            "P_T.P_B = ?, C2_1 TYPE OF COLUMN P_T.P_A = ?, V2_1 TYPE OF COLUMN P_T.P_A = ?, V2_2 TYPE OF COLUMN P_T.P_B "
            "= ?) RETURNS (STORED INTEGER) AS DECLARE EXISTE INTEGER; BEGIN STORED = 0; SELECT COUNT(1) FROM P_T WHERE "
            "P_A = :C1_1 INTO :EXISTE; IF (EXISTE = 0) THEN BEGIN INSERT INTO P_T (P_A, P_B) VALUES (:V1_1, :V1_2); "
            "STORED = STORED + 1; END SELECT COUNT(1) FROM P_T WHERE P_A = :C2_1 INTO :EXISTE; IF (EXISTE = 0) THEN "
            "BEGIN INSERT INTO P_T (P_A, P_B) VALUES (:V2_1, :V2_2); STORED = STORED + 2; END SUSPEND; END");
  for (const size_t rows : {size_t{0}, kMaxRowsTogether + 1}) EXPECT_EQ(insertUnlessPresentBlock(t, "P_", rows), "");
}
