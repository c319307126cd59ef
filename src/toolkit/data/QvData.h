#pragma once

// Datasets, fields, parameters and data sources of the desktop toolkit layer.
#include "toolkit/data/DataTypes.h"
#include "toolkit/data/TDataSet.h"
#include "toolkit/data/TDataSource.h"
#include "toolkit/data/TField.h"
#include "toolkit/data/TFilterExpression.h"
#include "toolkit/data/TParam.h"
