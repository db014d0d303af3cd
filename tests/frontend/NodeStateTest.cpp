// A node's state from its control's conditions, over forms the engine
// parsed: hidden, greyed and disabled engine controls, the records that
// point at a control, and bindings no condition decides.
#include "frontend/page/PageDisplay.h"
#include "tests/engine/ExpressionFixture.h"

namespace frontendtest {
namespace {

class NodeStateTest : public engine_test::LogicTest {};

const char *kForm = R"(
  form formid = 1, title = 1;
    suppressif ideqval LogicVars.A == 1;
      checkbox varid = LogicVars.Flag, questionid = 1, prompt = 2, help = 3, endcheckbox;
    endif;
    grayoutif ideqval LogicVars.A == 2;
      checkbox varid = LogicVars.Flag, questionid = 2, prompt = 2, help = 3, endcheckbox;
    endif;
    checkbox varid = LogicVars.Flag, questionid = 3, prompt = 2, help = 3, endcheckbox;
  endform;
)";

TEST_F(NodeStateTest, ConditionsDecideTheStateOfEveryRecordThatNamesAControl) {
  AddTestForms(kForm);
  LoadTables();
  CONTROL_INFO *Hideable = Question(1, 1);
  CONTROL_INFO *Greyable = Question(1, 2);
  CONTROL_INFO *Disabled = Question(1, 3);
  ASSERT_NE(Hideable, nullptr);
  ASSERT_NE(Greyable, nullptr);
  ASSERT_NE(Disabled, nullptr);
  Disabled->Flags |= 0x10;

  // A memory-status item's record points at its control first, a MyPinboard
  // item's second.
  const CONTROL_INFO *StatusRecord[] = {Greyable};
  const CONTROL_INFO *PinRecord[] = {nullptr, Disabled};
  struct Case {
    const char *What;
    UINT32 Origin;
    UINT32 Kind;
    const VOID *Data;
    UINT8 A;
    UINT8 State;
  };
  const Case Cases[] = {
      {"suppressed row", NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_ROW, Hideable, 1,
       NODE_STATE_HIDDEN},
      {"shown row", NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_ROW, Hideable, 0, NODE_STATE_NORMAL},
      {"greyed value", NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_VALUE, Greyable, 2,
       NODE_STATE_DISABLED},
      {"help of a greyed control", NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_HELP, Greyable, 2,
       NODE_STATE_DISABLED},
      {"disabled control", NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_PART, Disabled, 0,
       NODE_STATE_DISABLED},
      {"special row", NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_SPECIAL, Hideable, 1,
       NODE_STATE_HIDDEN},
      {"memory-status item", NODE_ORIGIN_ENGINE, BINDING_KIND_MEMORY_STATUS, StatusRecord, 2,
       NODE_STATE_DISABLED},
      // A pinned item shows its control's conditions but not its disabled flag.
      {"pinned item", NODE_ORIGIN_FRONTEND, BINDING_KIND_PIN_ITEM, PinRecord, 0, NODE_STATE_NORMAL},
      {"other engine kind", NODE_ORIGIN_ENGINE, 0x10003, Hideable, 1, 7},
      {"front-end row", NODE_ORIGIN_FRONTEND, BINDING_KIND_ENGINE_ROW, Hideable, 1, 7},
      {"no record", NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_ROW, nullptr, 1, 7},
  };
  for (const Case &C : Cases) {
    SetByte(0, C.A);
    NodeBinding Binding{};
    Binding.Origin = C.Origin;
    Binding.Kind = C.Kind;
    Binding.Data = const_cast<VOID *>(C.Data);
    UINT8 State = 7; // what the caller had: kept when nothing decides
    NodeGetState(&State, &Binding);
    EXPECT_EQ(State, C.State) << C.What;
  }
  NodeGetState(nullptr, nullptr);
}

} // namespace
} // namespace frontendtest
