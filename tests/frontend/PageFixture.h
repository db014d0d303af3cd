// Fixture of the front end's page tests: the control fixture's screen with
// the desktop's page layer under the root (as the shell builds it), the
// board's debug log, and small tree builders. Nodes, bindings and records
// are the test's; FreeNodeTree and the node helpers here release them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frontend/factory/WidgetFactory.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/page/PageDisplay.h"
#include "gui/core/Widget.h"
#include "gui/input/PointerRouter.h"
#include "sim/net/SimNet.h"
#include "tests/gui/ControlFixture.h"

namespace frontendtest {

/// A zeroed pool binding of Origin and Kind (FreeNodeTree frees it).
inline NodeBinding *NewBinding(UINT32 Origin, UINT32 Kind, VOID *Data = nullptr) {
  auto *Binding = static_cast<NodeBinding *>(MemAllocZeroed(sizeof(NodeBinding)));
  Binding->Origin = Origin;
  Binding->Kind = Kind;
  Binding->Data = Data;
  return Binding;
}

/// A zeroed pool ROW_RECORD with a text id and a handler.
inline ROW_RECORD *NewRowRecord(UINT16 StringId, NODE_ROW_HANDLER Handler = nullptr) {
  auto *Record = static_cast<ROW_RECORD *>(MemAllocZeroed(sizeof(ROW_RECORD)));
  Record->StringId = StringId;
  Record->Handler = Handler;
  return Record;
}

/// Nodes kept in one array for the test's life; they link into trees by hand.
class NodeSet {
public:
  explicit NodeSet(size_t Count) : Nodes(Count) {}
  LayoutNode &operator[](size_t Index) { return Nodes[Index]; }
  /// Node Index of widget Type and Id, with a front-end binding of Kind (no binding for Kind -1).
  LayoutNode *Make(size_t Index, UINT32 Type, UINT32 Id, INT64 Kind = 0) {
    LayoutNode &Node = Nodes[Index];
    Node = LayoutNode{};
    Node.WidgetType = Type;
    Node.Id = Id;
    Node.LocalId = (UINT32)Index + 1;
    Node.PendingUpdate = PENDING_FULL;
    if (Kind >= 0) {
      Node.Binding = NewBinding(NODE_ORIGIN_FRONTEND, (UINT32)Kind);
    }
    return &Node;
  }

private:
  std::vector<LayoutNode> Nodes;
};

class PageTest : public guitest::ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    ASSERT_EQ(sim::InstallDebugLog(), EFI_SUCCESS);
    CDesktop *Desktop = CDesktop::GetInstance();
    ASSERT_NE(Desktop, nullptr);
    Layer = PoolNew<CElement>(Root);
    Layer->SetWidth(kWidth);
    Layer->SetHeight(kHeight);
    Layer->SetWidget(Desktop);
    gScreenWidth = kWidth;
    gScreenHeight = kHeight;
  }

  void TearDown() override {
    App->ClearFocusChains();
    // The page switch cancels pointer input through the router, which keeps its root stack.
    CPointerRouter::GetInstance()->ReleaseRootStack();
    // The page layer goes with the root, and the desktop with its element.
    ControlTest::TearDown();
  }

  /// TRUE when the board's log has a debug line with Text.
  static bool DebugLogged(const std::string &Text) {
    for (const std::string &Line : sim::LogLines()) {
      if (Line.find("debug: ") == 0 && Line.find(Text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  CElement *Layer = nullptr;
};

} // namespace frontendtest
