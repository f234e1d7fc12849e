// The record array: growth by steps, addresses of records, and the deletion rules.
#include "KMultiStruct.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

struct Rec {
    int id;
    char name[8];
};

Rec Make(int id)
{
    Rec r;
    memset(&r, 0, sizeof(r));
    r.id = id;
    r.name[0] = (char)('a' + id % 26);
    return r;
}

int IdAt(KMultiStruct& a, unsigned long i) { return ((Rec*)a.GetStruct(i))->id; }

TEST(MultiStruct, EmptyAfterConstruction)
{
    KMultiStruct a;
    EXPECT_EQ(a.m_Struct, nullptr);
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.m_Capacity, 0u);
    EXPECT_EQ(a.m_Grow, 10u);
    EXPECT_EQ(a.m_SizeStruct, 0u);
    EXPECT_EQ(a.GetStruct(0), nullptr);
}

TEST(MultiStruct, GrowsByItsStepAndKeepsContents)
{
    KMultiStruct a;
    a.Init(sizeof(Rec), 20, 20);
    ASSERT_TRUE(a.m_Struct);
    for (int i = 0; i < 21; ++i) {
        Rec r = Make(i);
        Rec* stored = (Rec*)a.AddStruct(&r);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->id, i);
        EXPECT_EQ((void*)stored, a.GetStruct(i));
    }
    EXPECT_EQ(a.m_Capacity, 40u);
    EXPECT_EQ(a.GetCount(), 21u);
    for (int i = 0; i < 21; ++i) {
        Rec r = Make(i);
        EXPECT_EQ(memcmp(a.GetStruct(i), &r, sizeof(Rec)), 0) << i;
    }
    EXPECT_EQ(a.GetStruct(21), nullptr);
}

TEST(MultiStruct, AddingOneOfItsOwnRecordsWhileGrowing)
{
    KMultiStruct a;
    a.Init(sizeof(Rec), 2, 3);
    Rec r0 = Make(5), r1 = Make(6);
    a.AddStruct(&r0);
    a.AddStruct(&r1);
    // The array is full: the record given lies in the buffer that the growth replaces.
    Rec* copy = (Rec*)a.AddStruct(a.GetStruct(0));
    ASSERT_TRUE(copy);
    EXPECT_EQ(a.m_Capacity, 5u);
    EXPECT_EQ(copy->id, 5);
    EXPECT_EQ(memcmp(copy, &r0, sizeof(Rec)), 0);
    // And without growth too.
    copy = (Rec*)a.AddStruct(a.GetStruct(1));
    EXPECT_EQ(copy->id, 6);
}

TEST(MultiStruct, DeletionRules)
{
    KMultiStruct a;
    a.Init(sizeof(Rec), 4, 4);
    for (int i = 0; i < 5; ++i) {
        Rec r = Make(i);
        a.AddStruct(&r);
    }
    unsigned char* buffer = a.m_Struct;
    a.DeleteStruct(4UL);  // the last: only the count drops
    EXPECT_EQ(a.GetCount(), 4u);
    EXPECT_EQ(a.m_Struct, buffer);
    a.DeleteStruct(0UL);  // the first: all others move down
    ASSERT_EQ(a.GetCount(), 3u);
    EXPECT_EQ(IdAt(a, 0), 1);
    EXPECT_EQ(IdAt(a, 2), 3);
    a.DeleteStruct(7UL);  // past the end: nothing
    EXPECT_EQ(a.GetCount(), 3u);

    // By address: a record start is removed, an address inside a record is not.
    a.DeleteStruct((void*)((unsigned char*)a.GetStruct(1) + 2));
    EXPECT_EQ(a.GetCount(), 3u);
    Rec outside = Make(9);
    a.DeleteStruct((void*)&outside);
    EXPECT_EQ(a.GetCount(), 3u);
    a.DeleteStruct(a.GetStruct(1));
    ASSERT_EQ(a.GetCount(), 2u);
    EXPECT_EQ(IdAt(a, 0), 1);
    EXPECT_EQ(IdAt(a, 1), 3);
}

TEST(MultiStruct, DeleteAllKeepsTheBufferAndFreeKeepsTheShape)
{
    KMultiStruct a;
    a.Init(sizeof(Rec), 8, 4);
    Rec r = Make(1);
    a.AddStruct(&r);
    unsigned char* buffer = a.m_Struct;
    a.DeleteAllStruct();
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.AddStruct(&r), (void*)buffer);  // reused without allocating
    EXPECT_EQ(a.m_Capacity, 8u);

    a.Free();
    EXPECT_EQ(a.m_Struct, nullptr);
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.m_Capacity, 0u);
    EXPECT_EQ(a.m_SizeStruct, sizeof(Rec));
    ASSERT_TRUE(a.AddStruct(&r));  // grows by one step of the kept record size
    EXPECT_EQ(a.m_Capacity, 4u);
    EXPECT_EQ(IdAt(a, 0), 1);
}

TEST(MultiStruct, ReSizeStartsOver)
{
    KMultiStruct a;
    a.Init(4, 2, 2);
    int v = 3;
    a.AddStruct(&v);
    a.ReSize(sizeof(Rec), 5, 1);
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.m_Capacity, 5u);
    EXPECT_EQ(a.m_SizeStruct, sizeof(Rec));
}

TEST(MultiStruct, ZeroStepCannotGrow)
{
    KMultiStruct a;
    a.Init(4, 1, 0);
    int v = 1;
    EXPECT_TRUE(a.AddStruct(&v));
    EXPECT_EQ(a.AddStruct(&v), nullptr);
    EXPECT_EQ(a.GetCount(), 1u);
}

// A derived array sees its own index deletion used by the address form.
struct Counting : KMultiStruct {
    int deletes = 0;
    void DeleteStruct(unsigned long index) override
    {
        ++deletes;
        KMultiStruct::DeleteStruct(index);
    }
    using KMultiStruct::DeleteStruct;
};

TEST(MultiStruct, AddressDeletionGoesThroughTheVirtualSlots)
{
    Counting a;
    a.Init(4, 4, 4);
    int v = 1, w = 2;
    a.AddStruct(&v);
    a.AddStruct(&w);
    a.DeleteStruct(a.GetStruct(1));
    EXPECT_EQ(a.deletes, 1);
    EXPECT_EQ(a.GetCount(), 1u);
}

}  // namespace
