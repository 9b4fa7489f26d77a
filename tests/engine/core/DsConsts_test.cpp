/*
 * Pins down the result codes and their texts: numeric values, the one-byte size and the exact
 * wording of messages. CheckMessage turns the exception thrown by DsCheck into a string, so that a
 * raised text can be compared just like the one DsResultMessage returns. A change of wording or
 * order in the library shows up here as a failure.
 */
#include "engine/core/DsConsts.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

namespace {

using namespace ds;

// Returns a marker text when DsCheck does not throw, so a silent return cannot pass for a message.
// An exception of another type goes on to the test framework.
std::string CheckMessage(DsResult code) {
  try {
    DsCheck(code);
  } catch (const platform::EDatabaseError& e) {
    return e.what();
  }
  return "<no exception>";
}

TEST(DsConsts, CheckRaisesTheExactText) {
  EXPECT_NO_THROW(DsCheck(RES_OK));
  EXPECT_EQ(CheckMessage(RES_EOF), "End of file");
  EXPECT_EQ(CheckMessage(RES_RECDELETED), "The cursor is positioned on a record that has been deleted");
  EXPECT_EQ(CheckMessage(RES_INVALIDDATABASECHECKSUM),
            "Invalid database checksum or invalid crypt algorithm");
  EXPECT_EQ(CheckMessage(RES_UNEXPECTEDIDENTIFIER), "Unexpected identifier");
}

TEST(DsConsts, OrdinalsAndTexts) {
  EXPECT_EQ(RES_OK, 0);
  EXPECT_EQ(RES_TABLECRYPTED, 40);
  EXPECT_EQ(RES_INVALIDDATABASEFILE, 48);
  EXPECT_EQ(RES_UNEXPECTEDIDENTIFIER, 61);
  EXPECT_EQ(RES_UNFINISHEDCHANGE, 62);
  EXPECT_EQ(RES_ENCRYPTEDREADONLY, 63);
  EXPECT_EQ(RES_DAMAGEDTABLE, 64);
  EXPECT_EQ(RES_KEYVIOL, 65);
  EXPECT_EQ(RES_INDEXOUTOFDATE, 66);
  EXPECT_EQ(RES_SECONDARYINDEXES, 67);
  EXPECT_EQ(RES_CHARNOTINCODEPAGE, 68);
  EXPECT_EQ(DsResultMessage(RES_KEYVIOL), "Key violation");
  EXPECT_EQ(sizeof(DsResult), 1u);
  EXPECT_EQ(DsResultMessage(RES_OK), "");
  // Starts at 1 because RES_OK, code 0, has an empty text; the remaining codes must have one.
  for (int i = 1; i < kDsResultCount; ++i)
    EXPECT_FALSE(DsResultMessage(static_cast<DsResult>(i)).empty()) << i;
  EXPECT_EQ(DsResultMessage(RES_CANNOTOPENFILE), "Cannot open file");
  EXPECT_EQ(DsResultMessage(RES_TABLECRYPTED), "Table crypted");
}

TEST(DsConsts, DatasetMessages) {
  EXPECT_STREQ(SErrCreatingCursor, "Error creating cursor handle");
  EXPECT_STREQ(SAccessFieldInFilter, "Cannot access field '%s' in a filter");
  EXPECT_STREQ(SFieldReadOnly, "Field '%s' cannot be modified");
  EXPECT_STREQ(SNotEditing, "Dataset not in edit or insert mode");
  EXPECT_STREQ(SDatabaseNameMissing, "Database name missing");
  EXPECT_STREQ(SMissingDatabase, "Missing Database property");
  EXPECT_STREQ(SMissingTableName, "Missing TableName property");
  EXPECT_STREQ(SInvalidFilterExpression, "Invalid filter expression.");
}

}  // namespace
