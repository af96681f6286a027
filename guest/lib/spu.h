/* The sound chip's registers (halfword access only) and small helpers. */
#pragma once

#define SPU_REG(off) (*(volatile unsigned short *)(0x1F801C00u + (off)))
#define SPU_VOICE(v, off) SPU_REG((unsigned)(v) * 16u + (off))
#define SPU_V_VOL_L 0x0u
#define SPU_V_VOL_R 0x2u
#define SPU_V_PITCH 0x4u
#define SPU_V_START 0x6u
#define SPU_V_ADSR_LO 0x8u
#define SPU_V_ADSR_HI 0xAu
#define SPU_V_REPEAT 0xEu

#define SPU_MAIN_VOL_L SPU_REG(0x180u)
#define SPU_MAIN_VOL_R SPU_REG(0x182u)
#define SPU_REVERB_VOL_L SPU_REG(0x184u)
#define SPU_REVERB_VOL_R SPU_REG(0x186u)
#define SPU_KON_LO SPU_REG(0x188u)
#define SPU_KOFF_LO SPU_REG(0x18Cu)
#define SPU_PMON_LO SPU_REG(0x190u)
#define SPU_NON_LO SPU_REG(0x194u)
#define SPU_EON_LO SPU_REG(0x198u)
#define SPU_REVERB_BASE SPU_REG(0x1A2u)
#define SPU_TRANSFER_ADDR SPU_REG(0x1A6u)
#define SPU_FIFO SPU_REG(0x1A8u)
#define SPU_CTRL SPU_REG(0x1AAu)
#define SPU_TRANSFER_CTRL SPU_REG(0x1ACu)
#define SPU_CD_VOL_L SPU_REG(0x1B0u)
#define SPU_CD_VOL_R SPU_REG(0x1B2u)
#define SPU_REVERB_CFG(i) SPU_REG(0x1C0u + 2u * (unsigned)(i)) /* 32 registers */

#define SPU_CTRL_ENABLE 0x8000u
#define SPU_CTRL_UNMUTE 0x4000u
#define SPU_CTRL_REVERB 0x0080u
#define SPU_CTRL_CD_AUDIO 0x0001u

/* Copies n halfwords into sound RAM at byte address addr (a multiple of 8),
   through the data port. */
void spu_write_ram(unsigned addr, const unsigned short *data, unsigned n);
