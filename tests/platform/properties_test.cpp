/*
 * Exercises a property store kept as one file per key under property_store_dir. property_get
 * copies the value up to the first newline, at most PROPERTY_VALUE_MAX - 1 bytes, and returns its
 * length. It falls back to the default when the value is empty or missing. property_set writes the
 * value and a newline, and refuses values or keys the store cannot hold.
 */
#include <gtest/gtest.h>

#include "platform/properties.h"
#include "support/test_files.h"

class properties_test : public ::testing::Test {
protected:
    // store_storage holds the string the global points into, so it must outlive each test; it is
    // declared after dir, so dir is built first.
    void SetUp() override { property_store_dir = store_storage.c_str(); }
    // The global goes back to its default so later tests never point at a removed folder.
    void TearDown() override { property_store_dir = "/data/property"; }

    temp_dir dir;
    std::string store_storage = dir.path();
    char value[PROPERTY_VALUE_MAX] = {0};
};

TEST_F(properties_test, unset_and_empty_properties_fall_back_to_the_default)
{
    // With no file and no default the result is 0 and an empty value; a given default is copied
    // and its length 4 returned.
    EXPECT_EQ(property_get("persist.service.orv.gesture", value, nullptr), 0);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(property_get("persist.service.orv.gesture", value, "dflt"), 4);
    EXPECT_STREQ(value, "dflt");

    write_file(dir.file("persist.service.orv.gesture"), "");
    EXPECT_EQ(property_get("persist.service.orv.gesture", value, nullptr), 0);
    // A lone newline is an empty value too, so the default "x" is used.
    write_file(dir.file("persist.service.orv.gesture"), "\n");
    EXPECT_EQ(property_get("persist.service.orv.gesture", value, "x"), 1);
    EXPECT_STREQ(value, "x");
}

TEST_F(properties_test, set_writes_value_and_newline_that_get_reads_back)
{
    ASSERT_EQ(property_set("persist.service.orv.pulse", "1"), 0);
    EXPECT_EQ(read_file(dir.file("persist.service.orv.pulse")), "1\n");
    EXPECT_EQ(property_get("persist.service.orv.pulse", value, nullptr), 1);
    EXPECT_STREQ(value, "1");

    ASSERT_EQ(property_set("persist.service.orv.pulse", "00"), 0);
    EXPECT_EQ(property_get("persist.service.orv.pulse", value, nullptr), 2);
    EXPECT_STREQ(value, "00");
    // No temporary file is left beside the value.
    EXPECT_EQ(system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(properties_test, value_ends_at_the_first_newline_and_at_91_bytes)
{
    write_file(dir.file("a.b"), "first\nsecond\n");
    EXPECT_EQ(property_get("a.b", value, nullptr), 5);
    EXPECT_STREQ(value, "first");

    write_file(dir.file("a.b"), std::string(200, 'v'));
    EXPECT_EQ(property_get("a.b", value, nullptr), PROPERTY_VALUE_MAX - 1);
    EXPECT_EQ(std::string(value), std::string(PROPERTY_VALUE_MAX - 1, 'v'));
}

TEST_F(properties_test, set_refuses_what_the_store_cannot_hold)
{
    // A value of PROPERTY_VALUE_MAX bytes is refused; one byte shorter fits.
    EXPECT_LT(property_set("a.b", std::string(PROPERTY_VALUE_MAX, 'v').c_str()), 0);
    EXPECT_EQ(property_set("a.b", std::string(PROPERTY_VALUE_MAX - 1, 'v').c_str()), 0);
    EXPECT_LT(property_set("a.b", "two\nlines"), 0);
    // Keys never leave the store folder.
    EXPECT_LT(property_set("../escape", "1"), 0);
    EXPECT_LT(property_set("", "1"), 0);
    EXPECT_LT(property_set(".hidden", "1"), 0);
    // Reading the escaping key finds nothing and returns 0.
    EXPECT_EQ(property_get("../escape", value, nullptr), 0);
}

TEST_F(properties_test, set_fails_when_the_store_is_missing)
{
    // store_storage is reassigned first so the global points at the new string; that folder was
    // never created.
    store_storage = dir.file("missing");
    property_store_dir = store_storage.c_str();
    EXPECT_LT(property_set("a.b", "1"), 0);
}
