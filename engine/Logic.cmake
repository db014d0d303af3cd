# IFR values and expressions, control conditions and configuration-access callbacks.
list(APPEND ORN_ENGINE_SOURCES
  Callbacks.cpp
  Condition.cpp
  Expression.cpp
  ExpressionQuestion.cpp
  ExpressionString.cpp
)
