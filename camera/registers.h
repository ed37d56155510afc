// CCamera<T>: registers operations.
#ifndef KAM_CAMERA_REGISTERS_H
#define KAM_CAMERA_REGISTERS_H

#endif
