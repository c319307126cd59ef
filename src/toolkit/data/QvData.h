#pragma once

// Datasets, fields, parameters and data sources of the desktop toolkit layer.
#include "DataTypes.h"
#include "TDataSet.h"
#include "TDataSource.h"
#include "TField.h"
#include "TFilterExpression.h"
#include "TParam.h"
