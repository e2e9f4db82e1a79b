! Calls every entry point of the model library from Fortran, through the
! interface module, with the host services above, and checks known values.
program fortran_host_program
  use, intrinsic :: iso_c_binding
  use reformer
  use fortran_host
  implicit none
  integer :: failures = 0
  integer(c_int64_t) :: descriptor(12), count, structure(300), equations(300), mode, i
  integer(c_int64_t) :: rtype, reactants(1), products(2), n_reactants, n_products
  real(c_double) :: x(200), rate, jacobian(300), residuals(8), exponents(2), f(300), y(450)
  real(c_double) :: expected
  integer(c_int64_t) :: unused = 0

  call check_interfaces()
  ! P at 1, k at 2, K at 3, species from 11, g(1..8) from 71, p(1..40) from 81.
  descriptor = [0_c_int64_t, 1_c_int64_t, 11_c_int64_t, 0_c_int64_t, 2_c_int64_t, &
                3_c_int64_t, 71_c_int64_t, 81_c_int64_t, 150_c_int64_t, 0_c_int64_t, &
                151_c_int64_t, 152_c_int64_t]
  do i = 1, 200
    x(i) = 0.5d0 + real(i, c_double) / 400.0d0
  end do

  ! Rate of a type 8 reaction: k * g(4) * pw(q(P, p(40)), p(38)) * pw(q(g(8), p(37)), p(39)) * pw(P, p(24)).
  rtype = 8
  n_reactants = 1
  n_products = 2
  reactants = [1]
  products = [2, 3]
  exponents = [1.0d0, 1.0d0]
  call QX_KIRNOX_UKINRATE('R', unused, unused, unused, rtype, reformer_false, reformer_false, &
                          n_reactants, reactants, unused, n_products, products, exponents, &
                          descriptor, x, rate, jacobian, count, structure, 1_c_int64_t)
  expected = x(2) * x(74) * (x(1) / x(120))**x(118) * (x(78) / x(117))**x(119) * x(1)**x(104)
  call expect(rate == expected .and. count == 0, 'type 8 rate')
  call QX_KIRNOX_UKINRATE('S', unused, unused, unused, rtype, reformer_false, reformer_false, &
                          n_reactants, reactants, unused, n_products, products, exponents, &
                          descriptor, x, rate, jacobian, count, structure, 1_c_int64_t)
  call expect(count == 9 .and. all(structure(1:9) == [2, 74, 1, 118, 120, 104, 78, 119, 117]), &
              'type 8 structure')

  ! Reactor-wide equations: "I" then "R" vanishes; "S" has 217 entries.
  call QX_KIRNOX_UKINGEQN('I', unused, unused, descriptor, x, unused, residuals, jacobian, count, &
                          equations, structure, 1_c_int64_t)
  call QX_KIRNOX_UKINGEQN('R', unused, unused, descriptor, x, unused, residuals, jacobian, count, &
                          equations, structure, 1_c_int64_t)
  call expect(maxval(abs(residuals)) < 1.0d-12 .and. count == 0, 'reactor-wide "R" after "I"')
  call QX_KIRNOX_UKINGEQN('S', unused, unused, descriptor, x, unused, residuals, jacobian, count, &
                          equations, structure, 1_c_int64_t)
  call expect(count == 217 .and. equations(1) == 1 .and. structure(1) == 71 .and. &
              equations(217) == 8 .and. structure(217) == 11, 'reactor-wide structure')

  ! Copy and ratio equations.
  call QX_KIRNOX_UKINCEQN('R', unused, unused, unused, descriptor, x, unused, residuals(1), &
                          jacobian, count, equations, structure, 1_c_int64_t)
  call expect(residuals(1) == x(150) - x(11), 'copy residual')
  call QX_KIRNOX_UKINREQN('J', unused, unused, unused, unused, descriptor, x, unused, &
                          residuals(1), jacobian, count, equations, structure, 1_c_int64_t)
  call expect(count == 3 .and. jacobian(1) == x(152) .and. jacobian(2) == x(151) .and. &
              jacobian(3) == -1.0d0, 'ratio Jacobian')

  ! A calculator's frame: the name call (one handshake), then an
  ! initialisation whose registration handshake (the second) receives the
  ! first seven characters of "MDL".
  mode = 5
  call LTENDC(unused, unused, y, f, mode)
  mode = 1
  call LTENDC(unused, unused, y, f, mode)
  call expect(handshakes == 3 .and. names(2) == 'FORTRAN' .and. last_word == 0 .and. mode == 1, &
              'name handed to the registration handshake')

  ! Residual calls of every calculator with known values.
  do i = 1, 450
    y(i) = 1.0d0 + real(i, c_double) / 1000.0d0
  end do
  y(1:4) = 1.0d0
  mode = 2
  call LTENDC(unused, unused, y, f, mode)
  call expect(f(1) == y(11) - real(0.4_c_float, c_double), 'LTENDC base share')
  mode = 2
  call NETCALC(unused, unused, y, f, mode)
  call expect(f(300) == y(450), 'NETCALC variable held at zero')
  mode = 2
  call ISOMCALC(unused, unused, y, f, mode)
  call expect(f(5) == y(22) - real(2.2_c_float, c_double) - y(6), 'ISOMCALC base value')
  mode = 2
  call OCTCALC(unused, unused, y, f, mode)
  call expect(f(1) == f(1) .and. abs(f(1)) < 1.0d300, 'OCTCALC residual finite')
  mode = 2
  call REACT_AC(unused, unused, y, f, mode)
  call expect(f(1) == y(255) - log(exp(y(1)) * y(128)), 'REACT_AC log factor')
  mode = 2
  call REACT_BC(unused, unused, y, f, mode)
  call expect(f(225) == y(295) - y(53), 'REACT_BC copy')
  y(1:62) = 1.0d0
  mode = 2
  call REACT_CC(unused, unused, y, f, mode)
  call expect(f(1) == y(185) - y(71) .and. f(113) == y(297), 'REACT_CC scaling')
  mode = 2
  call TST(unused, unused, y, f, mode)
  call expect(f(1) == y(5) - (y(3) + y(4)) * 0.5d0, 'TST mean temperature')

  if (failures /= 0) then
    print '(i0, a)', failures, ' check(s) failed'
    error stop 1
  end if
  print '(a)', 'all Fortran host checks passed'

contains
  subroutine expect(ok, what)
    logical, intent(in) :: ok
    character(len=*), intent(in) :: what
    if (.not. ok) then
      print '(2a)', 'FAILED: ', what
      failures = failures + 1
    end if
  end subroutine
end program fortran_host_program
