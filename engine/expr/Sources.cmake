# IFR values and expressions, control conditions and configuration-access callbacks.
list(APPEND ORN_ENGINE_SOURCES
  expr/Callbacks.cpp
  expr/Condition.cpp
  expr/Expression.cpp
  expr/ExpressionQuestion.cpp
  expr/ExpressionString.cpp
)
