# Geometry through coprocessor 2. The assembler places the load delays; the
# command words are written out, each after two spare slots.
    .set reorder
    .text

#define RTPS  0x4A180001
#define RTPT  0x4A280030
#define NCLIP 0x4B400006
#define AVSZ3 0x4B58002D
#define AVSZ4 0x4B68002E

.macro GTE_CMD word
    nop
    nop
    .word \word
.endm

# a0 = x centre, a1 = y centre, a2 = projection distance
    .globl gte_set_screen
    .type gte_set_screen, @function
gte_set_screen:
    sll   $a0, $a0, 16
    ctc2  $a0, $24
    sll   $a1, $a1, 16
    ctc2  $a1, $25
    ctc2  $a2, $26
    ctc2  $zero, $27
    ctc2  $zero, $28
    li    $t0, 341              # 4096 / 12: a quarter of the mean of three depths
    ctc2  $t0, $29
    li    $t0, 256              # 4096 / 16: a quarter of the mean of four depths
    ctc2  $t0, $30
    jr    $ra
    .size gte_set_screen, . - gte_set_screen

# Two matrix halfwords at a0 + off into one control register.
.macro MATRIX_PAIR off, reg
    lhu   $t0, \off($a0)
    lhu   $t1, \off + 2($a0)
    sll   $t1, $t1, 16
    or    $t0, $t0, $t1
    ctc2  $t0, \reg
.endm

# a0 = 3x3 matrix of halfwords, a1..a3 = translation
    .globl gte_set_transform
    .type gte_set_transform, @function
gte_set_transform:
    MATRIX_PAIR 0, $0
    MATRIX_PAIR 4, $1
    MATRIX_PAIR 8, $2
    MATRIX_PAIR 12, $3
    lh    $t0, 16($a0)
    ctc2  $t0, $4
    ctc2  $a1, $5
    ctc2  $a2, $6
    ctc2  $a3, $7
    jr    $ra
    .size gte_set_transform, . - gte_set_transform

# t0..t2 = addresses of verts[idx[0..2]] (a0 = verts, a1 = idx)
.macro VERTEX_ADDR reg, n
    lbu   \reg, \n($a1)
    sll   \reg, \reg, 3
    addu  \reg, \reg, $a0
.endm

# Projects the vertices at t0..t2 and stores sxy[0..2] and nclip of the result at a2.
.macro PROJECT_THREE
    lwc2  $0, 0($t0)
    lwc2  $1, 4($t0)
    lwc2  $2, 0($t1)
    lwc2  $3, 4($t1)
    lwc2  $4, 0($t2)
    lwc2  $5, 4($t2)
    GTE_CMD RTPT
    GTE_CMD NCLIP
    mfc2  $t0, $24
    swc2  $12, 0($a2)
    swc2  $13, 4($a2)
    swc2  $14, 8($a2)
    sw    $t0, 16($a2)
.endm

# a0 = vertices, a1 = three indices, a2 = result
    .globl gte_project_tri
    .type gte_project_tri, @function
gte_project_tri:
    VERTEX_ADDR $t0, 0
    VERTEX_ADDR $t1, 1
    VERTEX_ADDR $t2, 2
    PROJECT_THREE
    sw    $zero, 12($a2)
    GTE_CMD AVSZ3
    mfc2  $t0, $7
    sw    $t0, 20($a2)
    jr    $ra
    .size gte_project_tri, . - gte_project_tri

# a0 = vertices, a1 = four indices, a2 = result
    .globl gte_project_quad
    .type gte_project_quad, @function
gte_project_quad:
    VERTEX_ADDR $t0, 0
    VERTEX_ADDR $t1, 1
    VERTEX_ADDR $t2, 2
    VERTEX_ADDR $t3, 3
    PROJECT_THREE
    lwc2  $0, 0($t3)
    lwc2  $1, 4($t3)
    GTE_CMD RTPS
    swc2  $14, 12($a2)
    GTE_CMD AVSZ4
    mfc2  $t0, $7
    sw    $t0, 20($a2)
    jr    $ra
    .size gte_project_quad, . - gte_project_quad
